#include "platform/host.h"

#include <array>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace ovrel::platform {

std::string host_name() {
    std::array<char, 256> name{};
    // A name that does not fit is cut without its terminator.
    if (::gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

std::string user_name() {
    // The account of the process, not LOGNAME or USER, which anyone may set.
    // The reentrant lookup: the static record of getpwuid is shared by
    // every thread.
    passwd entry{};
    passwd* account = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &account) != 0 || account == nullptr ||
        account->pw_name == nullptr) {
        return {};
    }
    return account->pw_name;
}

}  // namespace ovrel::platform
