#pragma once

#include "app/line_record/record_payload.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct pg_conn;

namespace ovrel::line_record {

// Why a connection string cannot be used for the line's record, for a
// person; nothing when it can. A string that holds a password (a URI's
// "user:secret@", or a password parameter) is refused: the command line is
// readable by every user of the machine, and the password belongs in
// libpq's password file (PGPASSFILE, by default ~/.pgpass). Never repeats
// the string itself.
std::optional<std::string> connection_problem(std::string_view connection);

// The table every station of the line writes to; made when missing.
inline constexpr std::string_view table_name = "ovrel_station_records";

// The line's database: one libpq connection, made again when it was lost.
// Values only ever go in as parameters, never into the SQL text.
//
// Thread-safety: every member may be called from any thread; one call is
// carried out at a time.
class LineDatabase {
public:
    // `connection` as libpq takes it (a postgresql:// URI or key=value
    // pairs), already checked by connection_problem. Nothing is connected
    // until the first call.
    explicit LineDatabase(std::string connection);
    ~LineDatabase();
    LineDatabase(const LineDatabase&) = delete;
    LineDatabase& operator=(const LineDatabase&) = delete;

    // Connects (and makes the table) when not connected; whether the
    // database can be used now.
    bool reachable();
    // Stores the record; true once the database has it, now or from an
    // earlier send (its key is taken once).
    bool send(const LineRecord& line_record);
    // Whether any station of the line has a PASS of the module; nothing
    // when the database cannot be reached.
    std::optional<bool> has_passed(const std::string& serial);
    // The last failure, for a person (libpq's text, which never holds the
    // password); empty when the last call went well.
    std::string problem() const;

private:
    bool connect_locked();
    void drop_locked(const char* what);

    const std::string connection_;
    mutable std::mutex mutex_;  // guards everything below
    pg_conn* db_ = nullptr;
    std::string problem_;
};

}  // namespace ovrel::line_record
