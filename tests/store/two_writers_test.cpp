// The window and ovrel-cli write into one store at the same moment: two
// processes, a few hundred snapshots each, and none lost.
#include "app/store/local_store.h"
#include "tests/store/store_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace ovrel::store {
namespace {

constexpr int snapshots_each = 300;

// The helper's path as the build knows it; under wine that is a path of the
// build machine, which wine shows as drive Z:.
std::string writer_program() {
    std::string path = OVREL_STORE_WRITER;
#ifdef _WIN32
    if (path.starts_with("/")) {
        for (char& c : path) c = c == '/' ? '\\' : c;
        path = "Z:" + path;
    }
#endif
    return path;
}

TEST(TwoWriters, ProcessesWritingAtOnceLoseNothing) {
    ovrel::test::TempDir dir("two-writers");
    { LocalStore made(dir.path()); }
    int status[2] = {-1, -1};
    auto writer = [&dir](const char* prefix, int& result) {
        std::string command = "\"" + writer_program() + "\" \"" + dir.path().string() + "\" " + prefix + " " +
                              std::to_string(snapshots_each);
#ifdef _WIN32
        // cmd takes the first and the last quote of the line away.
        command = "\"" + command + "\"";
#endif
        result = std::system(command.c_str());
    };
    std::thread first(writer, "A", std::ref(status[0]));
    std::thread second(writer, "B", std::ref(status[1]));
    first.join();
    second.join();
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 0);
    const auto file = dir.path() / store_file_name;
    EXPECT_EQ(test::query_text(file, "SELECT count(*) FROM snapshots;"), std::to_string(2 * snapshots_each));
    EXPECT_EQ(test::query_text(file, "SELECT count(DISTINCT serial) FROM snapshots WHERE serial LIKE 'A-%';"),
              std::to_string(snapshots_each));
}

}  // namespace
}  // namespace ovrel::store
