// The window and ovrel-cli write into one store at the same moment: two
// processes, a few hundred snapshots or operation records each, and none
// lost.
#include "app/store/local_store.h"
#include "tests/store/store_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

// Runs two writers at once, each adding `count` rows of its own modules;
// `what` is empty for snapshots, "records" for operation records.
void write_at_once(const std::filesystem::path& folder, int count, const std::string& what) {
    int status[2] = {-1, -1};
    auto writer = [&](const char* prefix, int& result) {
        std::string command = "\"" + writer_program() + "\" \"" + folder.string() + "\" " + prefix + " " +
                              std::to_string(count) + " " + what;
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
}

TEST(TwoWriters, ProcessesWritingAtOnceLoseNothing) {
    ovrel::test::TempDir dir("two-writers");
    { LocalStore made(dir.path()); }
    write_at_once(dir.path(), snapshots_each, "");
    const auto file = dir.path() / store_file_name;
    EXPECT_EQ(test::query_text(file, "SELECT count(*) FROM snapshots;"), std::to_string(2 * snapshots_each));
    EXPECT_EQ(test::query_text(file, "SELECT count(DISTINCT serial) FROM snapshots WHERE serial LIKE 'A-%';"),
              std::to_string(snapshots_each));
}

TEST(TwoWriters, OperationRecordsWrittenAtOnceAreAllThereAndEnded) {
    ovrel::test::TempDir dir("two-writers");
    { LocalStore made(dir.path()); }
    write_at_once(dir.path(), snapshots_each, "records");
    const auto file = dir.path() / store_file_name;
    EXPECT_EQ(test::query_text(file, "SELECT count(*) FROM operations WHERE outcome = 'done';"),
              std::to_string(2 * snapshots_each));
    for (const char* prefix : {"A-%", "B-%"}) {
        const std::string sql =
            std::string("SELECT count(DISTINCT serial) FROM operations WHERE serial LIKE '") + prefix + "';";
        EXPECT_EQ(test::query_text(file, sql.c_str()), std::to_string(snapshots_each)) << prefix;
    }
}

}  // namespace
}  // namespace ovrel::store
