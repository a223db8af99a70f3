// The store's file: made private to the user, versioned and migrated, kept
// aside when damaged, and out of use (with one message, never an exception)
// when it cannot be opened.
#include "app/store/local_store.h"
#include "app/store/snapshots.h"
#include "tests/store/store_test_support.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ovrel::store {

namespace test {

// Drives a store through its whole life on real files in temporary folders: made, closed,
// reopened, migrated, refused, damaged and shut out by folder modes. The tests look at the outcome
// from outside the store too, through SQLite connections of their own, file bytes and file modes.
// Older, newer and broken files are prepared before the store under test is opened, and inner
// blocks close a store wherever the next step needs its data in the main file. The query helper
// stands outside the unnamed namespace because the tests of the operation records use it as well.
std::string query_text(const std::filesystem::path& file, const char* sql) {
    sqlite3* db = nullptr;
    // Stays in place when the open, the prepare or the step fails, so a missing table shows up as
    // "(error)" in a comparison and not as an empty result.
    std::string value = "(error)";
    // Without the create flag a missing file is an error, so a check cannot make the very file it
    // looks for.
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            const int code = sqlite3_step(statement);
            if (code == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                // An SQL NULL comes back as a null pointer and is read as an empty string. Only
                // the first column of the first row is looked at.
                value = text ? reinterpret_cast<const char*>(text) : "";
            } else if (code == SQLITE_DONE) {
                value = "(none)";
            }
        }
        sqlite3_finalize(statement);
    }
    // SQLite usually hands out a connection even when opening fails, so it is closed on every
    // path; closing a null one does nothing.
    sqlite3_close_v2(db);
    return value;
}

}  // namespace test

namespace {

namespace fs = std::filesystem;
using test::query_text;
using test::sample_snapshot;

// A pointer to the clock function, not a stored time: each now() reads the clock afresh.
const auto now = std::chrono::system_clock::now;

// Runs one or more statements separated by semicolons. Unlike query_text it creates a missing
// file, which the version one test needs to build its old store from nothing. A failed open skips
// the statements.
bool run_sql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    const bool done = sqlite3_open(file.string().c_str(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    return done;
}

// Goes into subfolders and lists the folders themselves too, so nothing a store leaves behind is
// missed.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

#ifndef _WIN32
// The mask drops the file type and keeps the permission bits with the set-id and sticky bits. A
// path that cannot be read fails the test and gives 0, since the struct starts zeroed.
mode_t mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}
#endif

TEST(LocalStore, IsMadeVersionedAndReopenedWithWhatItHolds) {
    ovrel::test::TempDir dir("store");
    // Neither of the two levels exists yet, so the store has to make both, and the mode of each is
    // checked below.
    const fs::path folder = dir.path() / "data" / "ovrel-config-tool";
    {
        LocalStore store(folder);
        ASSERT_TRUE(store.usable()) << store.take_message();
        EXPECT_EQ(store.take_message(), "");
        EXPECT_EQ(add_snapshot(store, sample_snapshot(), now(), "1.0"), AddOutcome::added);
        // Asked through a second connection: WAL mode is written in the file itself, so every
        // connection sees it.
        EXPECT_EQ(query_text(store.file(), "PRAGMA journal_mode;"), "wal");
#ifndef _WIN32
        // The receiver password is in there: nobody else may read the file,
        // its log or the folders made for it.
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(mode_of(folder.parent_path()), 0700u);
        EXPECT_EQ(mode_of(store.file()), 0600u);
        // The log is there only while a connection is open, since SQLite removes it when the last
        // one closes cleanly; this has to be checked before the block ends. The += adds to the
        // file name, where /= would start a new path part.
        EXPECT_EQ(mode_of(fs::path(store.file()) += "-wal"), 0600u);
#endif
    }
    EXPECT_EQ(query_text(folder / "store.db", "SELECT version FROM store_version;"), std::to_string(schema_version));
    // The first store is closed by now, so whatever this one finds came from the disk.
    LocalStore again(folder);
    ASSERT_TRUE(again.usable());
    const auto newest = newest_snapshot(again, "QV24000123");
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->snapshot.monitoring_string, sample_snapshot().monitoring_string);
}

#ifndef _WIN32
TEST(LocalStore, AnExistingFileOpenToOthersIsNarrowedAndTheUmaskCannotWidenIt) {
    ovrel::test::TempDir dir("store");
    // SQLite takes a file of no bytes for a new, empty database, so the store can use it and
    // neither refuses it nor puts it aside.
    ovrel::test::write_file(dir.path() / "store.db", "");
    ASSERT_EQ(::chmod((dir.path() / "store.db").c_str(), 0666), 0);
    // The mask belongs to the whole process, so it is cleared only while the store is built and
    // put back before any check can end the test. With no mask to take bits away, 0600 can only
    // come from the store.
    const mode_t old_mask = ::umask(0);
    LocalStore store(dir.path());
    ::umask(old_mask);
    ASSERT_TRUE(store.usable());
    EXPECT_EQ(mode_of(store.file()), 0600u);
}
#endif

TEST(LocalStore, AVersionOneFileIsMigratedKeepingItsSnapshots) {
    ovrel::test::TempDir dir("store");
    const fs::path file = dir.path() / "store.db";
    // A store as the first version of the program left it.
    ASSERT_TRUE(run_sql(file,
                        "CREATE TABLE store_version (version INTEGER NOT NULL);"
                        "INSERT INTO store_version VALUES (1);"
                        "CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, taken_at TEXT NOT NULL,"
                        " why TEXT NOT NULL, tool_version TEXT NOT NULL, serial TEXT NOT NULL, mac TEXT NOT NULL,"
                        " firmware TEXT NOT NULL, network TEXT NOT NULL, monitoring TEXT NOT NULL);"
                        "INSERT INTO snapshots (taken_at, why, tool_version, serial, mac, firmware, network,"
                        " monitoring) VALUES ('2026-01-02T03:04:05Z', 'read-out', '0.9', 'QV24000123', 'm', 'f',"
                        " 'n', 'o');"));
    // Opening is all it takes: the migration is finished by the time the constructor returns.
    LocalStore store(dir.path());
    ASSERT_TRUE(store.usable()) << store.take_message();
    EXPECT_EQ(query_text(file, "SELECT version FROM store_version;"), std::to_string(schema_version));
    // The migration has to change the one version row; a second row would leave the version in
    // doubt.
    EXPECT_EQ(query_text(file, "SELECT count(*) FROM store_version;"), "1");
    // Only the first index found is read, and the later steps add indexes on other tables, so this
    // also relies on the snapshots index being made first.
    EXPECT_EQ(query_text(file, "SELECT name FROM sqlite_master WHERE type = 'index';"), "snapshots_by_serial");
    const auto kept = list_snapshots(store, "QV24000123");
    ASSERT_EQ(kept.size(), 1u);
    // The values put in by hand above come back unchanged, so the old rows were kept and not
    // stamped anew with the time or the tool version of the migration.
    EXPECT_EQ(kept[0].taken_at, "2026-01-02T03:04:05Z");
    EXPECT_EQ(kept[0].tool_version, "0.9");
    EXPECT_EQ(kept[0].snapshot.network_string, "n");
}

TEST(LocalStore, AVersionTwoFileGainsTheRecordOfOperations) {
    ovrel::test::TempDir dir("store");
    const fs::path file = dir.path() / "store.db";
    {
        LocalStore made(dir.path());
        ASSERT_EQ(add_snapshot(made, sample_snapshot(), now(), "1.0"), AddOutcome::added);
    }
    // Turns a current store back into a version two one. Dropping a table drops its indexes too,
    // so the migration has to make both again. A table added by a later version must be dropped
    // here as well, or the migration meets one that already exists.
    ASSERT_TRUE(run_sql(file, "DROP TABLE operations; DROP TABLE line_outbox; UPDATE store_version SET version = 2;"));
    LocalStore store(dir.path());
    ASSERT_TRUE(store.usable()) << store.take_message();
    EXPECT_EQ(query_text(file, "SELECT version FROM store_version;"), std::to_string(schema_version));
    // "0" means the table is there and empty; without the table the answer would be "(error)".
    EXPECT_EQ(query_text(file, "SELECT count(*) FROM operations;"), "0");
    // The inner query sorts the names, so the order in which the indexes were made does not
    // matter.
    EXPECT_EQ(query_text(file,
                         "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master"
                         " WHERE type = 'index' AND tbl_name = 'operations' ORDER BY name);"),
              "operations_by_mac operations_by_serial");
    EXPECT_EQ(list_snapshots(store, "QV24000123").size(), 1u);
}

TEST(LocalStore, AFileOfANewerVersionIsRefusedAndLeftAlone) {
    ovrel::test::TempDir dir("store");
    const fs::path file = dir.path() / "store.db";
    { LocalStore made(dir.path()); }
    // The number has to stay above schema_version. Once the schema itself reaches 7, this file is
    // no longer from a newer version and the test needs a higher number.
    ASSERT_TRUE(run_sql(file, "UPDATE store_version SET version = 7;"));
    // Read after run_sql has closed its connection, so the new version number is in the main file
    // and not still waiting in the log.
    const std::string before = ovrel::test::read_file(file);
    {
        LocalStore store(dir.path());
        EXPECT_FALSE(store.usable());
        const std::string message = store.take_message();
        EXPECT_EQ(message,
                  "The local store could not be opened: it was made by a newer version of the tool (store version 7, "
                  "this one knows up to " +
                      std::to_string(schema_version) +
                      ").\nSettings are not remembered on this computer until this is mended.\n");
        // Taking the message empties it, so a caller may ask after every step without repeating
        // itself to the user.
        EXPECT_EQ(store.take_message(), "") << "said once";
        // Out of use shows as not_stored and an empty list, so callers need no special path for
        // it.
        EXPECT_EQ(add_snapshot(store, sample_snapshot(), now(), "1.0"), AddOutcome::not_stored);
        EXPECT_TRUE(list_snapshots(store, "QV24000123").empty());
    }
    // Compared after the refused store is gone, so a write made on closing would be caught too.
    EXPECT_EQ(ovrel::test::read_file(file), before);
    EXPECT_EQ(query_text(file, "SELECT version FROM store_version;"), "7");
    // A newer file is not a damaged one: it must stay under its own name for the newer program.
    for (const fs::path& left : files_in(dir.path())) {
        EXPECT_EQ(left.filename().string().find("damaged"), std::string::npos) << left;
    }
}

// A file that is not a database, and a database with a page overwritten.
TEST(LocalStore, ADamagedFileIsKeptAsideAndAFreshStoreWorks) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(const fs::path& file);
    };
    const Case cases[] = {
        {"not a database",
         [](const fs::path& file) { ovrel::test::write_file(file, std::string(8192, 'x') + "not a database"); }},
        {"a page overwritten",
         [](const fs::path& file) {
             {
                 // The store lives in a block of its own: closing it brings the rows from the log
                 // into the main file, which is then read and spoilt.
                 LocalStore store(file.parent_path());
                 for (int i = 0; i < 40; ++i) {
                     Snapshot snapshot = sample_snapshot("QV2400" + std::to_string(1000 + i));
                     // Forty rows of at least 900 bytes come to 36,000 bytes, well over the 20,480
                     // that the size check below asks for.
                     snapshot.network_string = std::string(900, 'n');
                     ASSERT_EQ(add_snapshot(store, snapshot, now(), "1.0"), AddOutcome::added);
                 }
             }
             std::string bytes = ovrel::test::read_file(file);
             // Bytes 8192 to 16383 are overwritten next, the third and fourth pages of 4096 bytes,
             // so the file must reach beyond them. The header stays whole, and the file still
             // looks like a database at first sight.
             ASSERT_GT(bytes.size(), 5u * 4096u);
             // Page 3 onwards, past the header and the schema page.
             for (std::size_t i = 2 * 4096; i < 4 * 4096; ++i) bytes[i] = static_cast<char>(0xA5 ^ (i & 0xff));
             ovrel::test::write_file(file, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovrel::test::TempDir dir("store");
        const fs::path file = dir.path() / "store.db";
        c.damage(file);
        // Taken before the store is opened, because opening it moves the file aside.
        const std::string damaged = ovrel::test::read_file(file);
        LocalStore store(dir.path());
        ASSERT_TRUE(store.usable());
        // The message is there straight after construction, before any row is read or written, so
        // the damage has to be found while opening.
        const std::string message = store.take_message();
        EXPECT_EQ(message.rfind("The local store was damaged; it is kept aside as ", 0), 0u) << message;
        std::vector<fs::path> aside;
        for (const fs::path& left : files_in(dir.path())) {
            if (left.filename().string().starts_with("store.db.damaged-")) aside.push_back(left);
        }
        ASSERT_EQ(aside.size(), 1u);
        // The user is told the full path of the copy, not only that there is one.
        EXPECT_NE(message.find(aside[0].string()), std::string::npos) << message;
        EXPECT_EQ(ovrel::test::read_file(aside[0]), damaged) << "kept as it was";
        EXPECT_EQ(add_snapshot(store, sample_snapshot(), now(), "1.0"), AddOutcome::added);
        EXPECT_EQ(list_snapshots(store, "QV24000123").size(), 1u);
    }
}

#ifndef _WIN32
// Run as another user when the tests run as root, whom no folder mode keeps out.
bool store_in_read_only_folder_is_out_of_use(const fs::path& folder) {
    LocalStore store(folder);
    // Taken first and kept, because the later call in the same expression has to find it empty.
    // The result is a bool and not a test expectation, since a forked child can hand back only its
    // exit status.
    const std::string message = store.take_message();
    return !store.usable() && message.starts_with("The local store could not be opened: ") &&
           message.ends_with("Settings are not remembered on this computer until this is mended.\n") &&
           store.take_message().empty() &&
           add_snapshot(store, sample_snapshot(), now(), "1.0") == AddOutcome::not_stored &&
           list_snapshots(store, "QV24000123").empty();
}

TEST(LocalStore, AReadOnlyFolderGivesOneMessageAndNoException) {
    ovrel::test::TempDir dir("store");
    const fs::path folder = dir.path() / "ovrel-config-tool";
    fs::create_directory(folder);
    // The other user must be able to pass through the temporary folder to reach the one under
    // test; otherwise the store would fail for a different reason.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    // Folder modes do not hold root back, so as root the check moves to a child process that gives
    // up its rights for good, while the test itself keeps them.
    if (::geteuid() != 0) {
        EXPECT_TRUE(store_in_read_only_folder_is_out_of_use(folder));
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user is changed, the process may no longer change its
            // group. The child ends with 0 when the checks held, 1 when they did not and 2 when it
            // could not change user. It leaves through _exit, so it neither removes the parent's
            // temporary folder nor runs the remaining tests.
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(dropped ? (store_in_read_only_folder_is_out_of_use(folder) ? 0 : 1) : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status to read, so this is checked first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // The failed attempt left no half-made file. The mode is then widened again so that the
    // temporary folder can be removed.
    EXPECT_TRUE(fs::is_empty(folder));
    ::chmod(folder.c_str(), 0700);
}

TEST(LocalStore, AFolderThatCannotBeMadeGivesTheMessage) {
    ovrel::test::TempDir dir("store");
    ovrel::test::write_file(dir.path() / "a-file", "x");
    // A folder cannot be made beneath a plain file, whoever asks, so this failure needs no change
    // of user even when the tests run as root.
    LocalStore store(dir.path() / "a-file" / "ovrel-config-tool");
    EXPECT_FALSE(store.usable());
    EXPECT_EQ(store.take_message().rfind("The local store could not be opened: ", 0), 0u);
}
#endif

}  // namespace
}  // namespace ovrel::store
