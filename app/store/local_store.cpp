#include "app/store/local_store.h"

#include "app/store/line_outbox.h"
#include "app/store/statement.h"
#include "app/store/utc_time.h"
#include "common/diagnostics.h"
#include "platform/data_folder.h"

#include <array>
#include <chrono>
#include <system_error>

#include <sqlite3.h>

namespace ovrel::store {

namespace {

// How long a statement waits for the other program's write to end: a
// snapshot is written in milliseconds, so this is only reached when the
// other side hangs.
constexpr int busy_timeout_ms = 10000;
// A reader only ever waits for a checkpoint's moment: it must not hold up
// the thread that reads.
constexpr int reader_busy_timeout_ms = 200;

// Step n takes a store of version n to version n + 1.
constexpr std::array<const char*, schema_version> migrations{
    // 0 -> 1: the snapshots of modules.
    "CREATE TABLE snapshots ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " taken_at TEXT NOT NULL,"
    " why TEXT NOT NULL,"
    " tool_version TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " mac TEXT NOT NULL,"
    " firmware TEXT NOT NULL,"
    " network TEXT NOT NULL,"
    " monitoring TEXT NOT NULL);",
    // 1 -> 2: a module's snapshots are looked up by serial number, newest first.
    "CREATE INDEX snapshots_by_serial ON snapshots (serial, id);",
    // 2 -> 3: one record per operation on a module, looked up by serial
    // number or MAC address, newest first.
    "CREATE TABLE operations ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " started_at TEXT NOT NULL,"
    " ended_at TEXT NOT NULL,"
    " tool_version TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " operator TEXT NOT NULL,"
    " port TEXT NOT NULL,"
    " adapter_vendor_id TEXT NOT NULL,"
    " adapter_product_id TEXT NOT NULL,"
    " adapter_serial TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " mac TEXT NOT NULL,"
    " firmware_before TEXT NOT NULL,"
    " firmware_after TEXT NOT NULL,"
    " operation TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " message TEXT NOT NULL,"
    " settings_digest_before TEXT NOT NULL,"
    " settings_digest_after TEXT NOT NULL,"
    " duration_ms INTEGER NOT NULL,"
    " snapshot_id INTEGER);"
    "CREATE INDEX operations_by_serial ON operations (serial, id);"
    "CREATE INDEX operations_by_mac ON operations (mac, id);",
    // 3 -> 4: the station's records not yet in the line's database.
    line_outbox_schema,
};

bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

std::string store_problem_message(std::string_view what, std::string_view reason) {
    return "The local store could not be " + std::string(what) + ": " + std::string(reason) +
           ".\nSettings are not remembered on this computer until this is mended.\n";
}

std::filesystem::path LocalStore::default_folder() { return platform::program_data_folder(); }

LocalStore::LocalStore(const std::filesystem::path& folder, Access access) {
    // A handler of the constructor's own try block would throw again at its
    // end: the failure is caught in here instead, and the store is out of use.
    try {
        open(folder, access);
    } catch (...) {
        // No memory, a path that cannot be converted: the work goes on without.
        try {
            failed("opened", "an unexpected failure");
        } catch (...) {
            close();  // out of use, even with nothing said
        }
    }
}

void LocalStore::open(const std::filesystem::path& folder, Access access) {
    if (access == Access::read_only) {
        file_ = folder / store_file_name;
        open_for_reading();
        return;
    }
    if (const std::optional<std::string> problem = platform::make_private_folder(folder)) {
        failed("opened", *problem);
        return;
    }
    file_ = folder / store_file_name;
    open_file();
}

LocalStore::~LocalStore() { close(); }

void LocalStore::close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::string LocalStore::take_message() {
    std::string text;
    text.swap(message_);
    return text;
}

void LocalStore::failed(std::string_view what, std::string_view reason_given) {
    // The reason may be SQLite's own text, which goes with the connection.
    const std::string reason(reason_given);
    close();
    // Said once per program run: later failures are the same trouble.
    if (!failure_told_) message_ += store_problem_message(what, reason);
    failure_told_ = true;
    diag("The local store is out of use: " + reason);
}

bool LocalStore::connect() {
    if (const std::optional<std::string> problem = platform::make_private_file(file_)) {
        failed("opened", *problem);
        return false;
    }
    // SQLite takes file names in UTF-8 on every system (a Windows user's
    // folder may hold any letter).
    const std::u8string name = file_.u8string();
    if (sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        failed("opened", db_ ? sqlite3_errmsg(db_) : "no memory");
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busy_timeout_ms);
    return true;
}

void LocalStore::open_for_reading() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return;  // nothing kept yet: nothing to say
    const std::u8string name = file_.u8string();
    if (sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db_, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        failed("read", db_ ? sqlite3_errmsg(db_) : "no memory");
        return;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, reader_busy_timeout_ms);
    Statement read(db_, "SELECT version FROM store_version;");
    const int code = read.step();
    if (code != SQLITE_ROW) {
        failed("read", sqlite3_errstr(code));
        return;
    }
    // Older: the writing program migrates it at its next start. Newer: not
    // this program's to read.
    if (read.number(0) != schema_version) {
        close();
        message_ += "The local store is of another version of the tool (store version " +
                    std::to_string(read.number(0)) + "); it is not read.\n";
    }
}

void LocalStore::open_file() {
    if (!connect()) return;
    Soundness soundness = check_sound();
    if (soundness == Soundness::damaged) {
        close();
        if (!keep_damaged_aside() || !connect()) return;
        soundness = check_sound();
        if (soundness == Soundness::damaged) failed("opened", "a fresh store is damaged as soon as it is made");
    }
    if (soundness == Soundness::sound) migrate();
}

LocalStore::Soundness LocalStore::check_sound() {
    int code = SQLITE_ERROR;
    bool ok = false;
    {
        Statement check(db_, "PRAGMA quick_check;");
        code = check.prepared() ? check.step() : sqlite3_extended_errcode(db_);
        ok = code == SQLITE_ROW && check.text(0) == "ok";
    }  // finished: the journal mode cannot change while a statement runs
    if (code == SQLITE_ROW && !ok) return Soundness::damaged;
    if (is_damage(code)) return Soundness::damaged;
    if (!ok) {
        failed("opened", sqlite3_errstr(code));
        return Soundness::failed;
    }
    // WAL: the window and ovrel-cli read while the other writes. The answer
    // is the mode in force; anything else means the folder cannot hold the
    // write-ahead log.
    Statement wal(db_, "PRAGMA journal_mode=WAL;");
    code = wal.prepared() ? wal.step() : sqlite3_extended_errcode(db_);
    if (code == SQLITE_ROW && wal.text(0) == "wal") {
        execute(db_, "PRAGMA synchronous=NORMAL;");
        return Soundness::sound;
    }
    if (is_damage(code)) return Soundness::damaged;
    failed("opened", code == SQLITE_ROW ? "its folder cannot hold the store's log" : sqlite3_errstr(code));
    return Soundness::failed;
}

bool LocalStore::keep_damaged_aside() {
    const std::string stamp = utc_time_for_file_name(std::chrono::system_clock::now());
    std::error_code error;
    std::filesystem::path aside;
    for (int n = 0; n < 100; ++n) {
        std::string suffix = ".damaged-" + stamp;
        if (n > 0) suffix += "-" + std::to_string(n);
        aside = file_;
        aside += suffix;
        if (!std::filesystem::exists(aside, error)) break;
    }
    std::filesystem::rename(file_, aside, error);
    if (error) {
        failed("opened", "it is damaged and cannot be moved aside: " + error.message());
        return false;
    }
    // The log belongs to the damaged file: kept beside it, never replayed
    // into the fresh one.
    for (const char* side : {"-wal", "-journal"}) {
        std::filesystem::path log = file_;
        log += side;
        std::filesystem::path log_aside = aside;
        log_aside += side;
        if (std::filesystem::exists(log, error)) std::filesystem::rename(log, log_aside, error);
    }
    std::filesystem::path shared = file_;
    shared += "-shm";
    std::filesystem::remove(shared, error);
    diag("The local store was damaged and is kept aside as " + aside.filename().string());
    message_ += "The local store was damaged; it is kept aside as " + aside.string() + " and a new one was started.\n";
    return true;
}

bool LocalStore::migrate() {
    if (execute(db_, "BEGIN IMMEDIATE;") != SQLITE_OK) {
        failed("opened", sqlite3_errmsg(db_));
        return false;
    }
    auto give_up = [this](std::string_view reason) {
        execute(db_, "ROLLBACK;");
        failed("opened", reason);
        return false;
    };
    if (execute(db_, "CREATE TABLE IF NOT EXISTS store_version (version INTEGER NOT NULL);") != SQLITE_OK) {
        return give_up(sqlite3_errmsg(db_));
    }
    int version = 0;
    {
        Statement read(db_, "SELECT version FROM store_version;");
        const int code = read.step();
        if (code == SQLITE_ROW) {
            version = static_cast<int>(read.number(0));
        } else if (code != SQLITE_DONE) {
            return give_up(sqlite3_errmsg(db_));
        }
    }
    if (version > schema_version) {
        // Made by a newer program: left exactly as it is for that one.
        return give_up("it was made by a newer version of the tool (store version " + std::to_string(version) +
                       ", this one knows up to " + std::to_string(schema_version) + ")");
    }
    for (int step = version; step < schema_version; ++step) {
        if (execute(db_, migrations[static_cast<std::size_t>(step)]) != SQLITE_OK) return give_up(sqlite3_errmsg(db_));
    }
    if (version != schema_version) {
        Statement clear(db_, "DELETE FROM store_version;");
        Statement write(db_, "INSERT INTO store_version (version) VALUES (?1);");
        write.bind(1, static_cast<std::int64_t>(schema_version));
        if (clear.step() != SQLITE_DONE || write.step() != SQLITE_DONE) return give_up(sqlite3_errmsg(db_));
    }
    if (execute(db_, "COMMIT;") != SQLITE_OK) return give_up(sqlite3_errmsg(db_));
    return true;
}

}  // namespace ovrel::store
