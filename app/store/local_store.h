#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace ovrel::store {

// The file of the store in the program's folder.
inline constexpr std::string_view store_file_name = "store.db";
// The schema this program makes and reads; older files are migrated to it.
inline constexpr int schema_version = 4;

// The program's local database: one SQLite file, private to the user, that
// the window and ovrel-cli may have open at the same time (WAL, and a busy
// wait when the other one writes).
//
// The store never stands in the way of work on a module: nothing here
// throws. A store that cannot be opened or written is put out of use (every
// later call does nothing) and says why once, through take_message(). A file
// that is not a sound database is renamed aside (`store.db.damaged-<UTC
// time>`) and a fresh store is made in its place; a file of a newer schema
// is left alone.
//
// One object per thread: the connection is not shared between threads.
class LocalStore {
public:
    // How a store is opened: for reading and writing (made or migrated as
    // needed), or for reading only, which never writes, never takes the
    // write lock and waits at most a moment for anything: a store that is
    // missing, older than this program or busy is then simply out of use.
    enum class Access { read_write, read_only };

    // Opens, or makes, the store in `folder` (made when missing, private to
    // the user).
    explicit LocalStore(const std::filesystem::path& folder, Access access = Access::read_write);
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // The program's own folder (platform::program_data_folder()).
    static std::filesystem::path default_folder();

    bool usable() const { return db_ != nullptr; }
    const std::filesystem::path& file() const { return file_; }
    // The connection while usable(); null otherwise.
    sqlite3* handle() const { return db_; }

    // What the installer should be told about the store, once: a failure, or
    // a damaged file kept aside. Empty when there is nothing (more) to say.
    std::string take_message();
    // Whether there is a message not yet taken.
    bool has_message() const { return !message_.empty(); }

    // A statement or transaction failed on a usable store: the store goes
    // out of use and the message says what failed. `what` says what was
    // being done ("written", "read"); `reason` is SQLite's text.
    void failed(std::string_view what, std::string_view reason);

private:
    enum class Soundness { sound, damaged, failed };

    void open(const std::filesystem::path& folder, Access access);
    bool connect();
    void open_file();
    void open_for_reading();
    Soundness check_sound();
    bool migrate();
    bool keep_damaged_aside();
    void close();

    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    std::string message_;
    bool failure_told_ = false;
};

// The text that tells the installer the store cannot be used; also what
// failed() puts in the message.
std::string store_problem_message(std::string_view what, std::string_view reason);

}  // namespace ovrel::store
