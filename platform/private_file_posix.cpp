#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrel::platform {

bool write_private_file(const std::filesystem::path& file, const std::string& content) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // An existing file keeps its mode through open: narrow it before the
    // secret goes in, then drop what it held.
    bool written = ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, 0) == 0;
    std::size_t done = 0;
    while (written && done < content.size()) {
        const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        if (wrote <= 0) {
            written = false;
        } else {
            done += static_cast<std::size_t>(wrote);
        }
    }
    if (::close(fd) != 0) written = false;
    return written;
}

}  // namespace ovrel::platform
