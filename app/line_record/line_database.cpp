/*
 * Keeps one lazily opened libpq connection to a shared table, and stores and looks up station
 * records over it. reachable(), send() and has_passed() take mutex_ and call connect_locked(),
 * which reuses or reopens the connection. When a statement fails, drop_locked() notes the reason
 * and closes the connection, so the next call starts afresh. connection_problem() stands apart: it
 * judges a connection string without connecting.
 */
#include "app/line_record/line_database.h"

#include <libpq-fe.h>

#include <array>
#include <cstring>

namespace ovrel::line_record {

namespace {

// A server that does not answer must not hold a worker for long.
constexpr const char* connect_timeout_s = "5";

// Every field of the local record, the station and the key that makes a
// record unique across the line.
constexpr const char* create_table =
    "CREATE TABLE IF NOT EXISTS ovrel_station_records ("
    " record_key TEXT PRIMARY KEY,"
    " station TEXT NOT NULL,"
    " local_id BIGINT NOT NULL,"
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
    " duration_ms BIGINT NOT NULL,"
    " snapshot_id BIGINT,"
    " received_at TIMESTAMPTZ NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS ovrel_station_records_by_serial ON ovrel_station_records (serial);";

// DO NOTHING lets a repeated key succeed without adding a row, so a record can be sent again when
// it is unclear whether the first send arrived. The 23 placeholders must keep the order of the
// values array in send().
constexpr const char* insert_record =
    "INSERT INTO ovrel_station_records (record_key, station, local_id, started_at, ended_at, tool_version, host,"
    " operator, port, adapter_vendor_id, adapter_product_id, adapter_serial, serial, mac, firmware_before,"
    " firmware_after, operation, outcome, message, settings_digest_before, settings_digest_after, duration_ms,"
    " snapshot_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19,"
    " $20, $21, $22, $23) ON CONFLICT (record_key) DO NOTHING;";

// Only existence is asked for: LIMIT 1 lets the server stop at the first match, so the result has
// one row or none.
constexpr const char* passed_query =
    "SELECT 1 FROM ovrel_station_records WHERE serial = $1 AND operation = $2 AND outcome = $3 LIMIT 1;";

// Owns a libpq result and clears it at the end of the scope; PQclear accepts null. It must not be
// copied, since the copy would clear the same result a second time.
struct Result {
    PGresult* value;
    ~Result() { PQclear(value); }
    // A null result, which libpq gives when memory runs out or the command cannot be sent, matches
    // no status.
    bool is(ExecStatusType status) const { return value && PQresultStatus(value) == status; }
};

// libpq's last error as one line.
std::string error_of(pg_conn* db) {
    std::string text = db ? PQerrorMessage(db) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

}  // namespace

std::optional<std::string> connection_problem(std::string_view connection) {
    char* error = nullptr;
    // This only parses: nothing is connected and no defaults are filled in, so a password from the
    // environment or a password file does not show up here.
    PQconninfoOption* options = PQconninfoParse(std::string(connection).c_str(), &error);
    if (!options) {
        // libpq's message may quote the string: it is not repeated.
        PQfreemem(error);
        return std::string("--record is not a connection string libpq takes (postgresql://HOST/DB, or key=value)");
    }
    bool has_password = false;
    // The array ends with an entry whose keyword is null.
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val && *option->val) has_password = true;
    }
    PQconninfoFree(options);
    if (has_password) {
        return std::string(
            "--record holds a password, which every user of this machine could read on the command line: "
            "put it in a password file (PGPASSFILE, by default ~/.pgpass, mode 0600) instead");
    }
    return std::nullopt;
}

LineDatabase::LineDatabase(std::string connection) : connection_(std::move(connection)) {}

LineDatabase::~LineDatabase() {
    if (db_) PQfinish(db_);
}

void LineDatabase::drop_locked(const char* what) {
    // The error text is read first, because it belongs to the connection that PQfinish frees.
    problem_ = std::string(what) + ": " + error_of(db_);
    if (db_) PQfinish(db_);
    db_ = nullptr;
}

// The caller holds mutex_. On success db_ is usable and the table exists; on failure db_ is null
// and problem_ is set. PQstatus knows only what libpq has already noticed, so a link lost while
// idle passes this test and shows up when the next statement fails.
bool LineDatabase::connect_locked() {
    if (db_ && PQstatus(db_) == CONNECTION_OK) return true;
    if (db_) {
        PQfinish(db_);
        db_ = nullptr;
    }
    // The string's own connect_timeout, when it gives one, comes later and wins.
    const std::array<const char*, 3> keywords{"connect_timeout", "dbname", nullptr};
    const std::array<const char*, 3> values{connect_timeout_s, connection_.c_str(), nullptr};
    // The final 1 (expand_dbname) makes libpq read the dbname value as a whole connection string
    // rather than as a plain database name.
    db_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    // A failed connect normally still yields an object, which holds the message and has to be
    // freed; drop_locked() does both.
    if (!db_ || PQstatus(db_) != CONNECTION_OK) {
        drop_locked("the line's database cannot be reached");
        return false;
    }
    // This runs once for each new connection. PQexec takes both statements in one transaction and
    // returns the last result, or the error of the one that failed.
    const Result made{PQexec(db_, create_table)};
    if (!made.is(PGRES_COMMAND_OK)) {
        drop_locked("the line's table could not be made");
        return false;
    }
    problem_.clear();
    return true;
}

bool LineDatabase::reachable() {
    std::lock_guard lock(mutex_);
    return connect_locked();
}

bool LineDatabase::send(const LineRecord& line_record) {
    std::lock_guard lock(mutex_);
    if (!connect_locked()) return false;
    const store::OperationRecord& r = line_record.record;
    // Parameters travel as text, so numbers and enums become strings first. These locals must
    // outlive the PQexecParams call, as values holds only pointers into them.
    const std::string local_id = std::to_string(r.id);
    const std::string duration = std::to_string(r.duration_ms);
    // A missing snapshot id is passed as a null pointer, which libpq sends as SQL NULL; an empty
    // string would be refused for a BIGINT column.
    const std::string snapshot = r.snapshot_id ? std::to_string(*r.snapshot_id) : std::string();
    const std::string operation(store::operation_text(r.operation));
    const std::string outcome(store::outcome_text(r.outcome));
    const std::array<const char*, 23> values{line_record.key.c_str(),
                                             line_record.station.c_str(),
                                             local_id.c_str(),
                                             r.started_at.c_str(),
                                             r.ended_at.c_str(),
                                             r.tool_version.c_str(),
                                             r.host.c_str(),
                                             r.operator_name.c_str(),
                                             r.port.c_str(),
                                             r.adapter_vendor_id.c_str(),
                                             r.adapter_product_id.c_str(),
                                             r.adapter_serial.c_str(),
                                             r.serial.c_str(),
                                             r.mac.c_str(),
                                             r.firmware_before.c_str(),
                                             r.firmware_after.c_str(),
                                             operation.c_str(),
                                             outcome.c_str(),
                                             r.message.c_str(),
                                             r.settings_digest_before.c_str(),
                                             r.settings_digest_after.c_str(),
                                             duration.c_str(),
                                             r.snapshot_id ? snapshot.c_str() : nullptr};
    const Result inserted{
        PQexecParams(db_, insert_record, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0)};
    if (!inserted.is(PGRES_COMMAND_OK)) {
        drop_locked("the record could not be sent to the line's database");
        return false;
    }
    problem_.clear();
    return true;
}

// There are three answers: true or false from the table, and nothing when the connection or the
// query failed, so that an outage is not taken for a missing pass.
std::optional<bool> LineDatabase::has_passed(const std::string& serial) {
    std::lock_guard lock(mutex_);
    if (!connect_locked()) return std::nullopt;
    const std::string operation(store::operation_text(store::Operation::station));
    const std::string outcome(store::outcome_text(store::Outcome::done));
    const std::array<const char*, 3> values{serial.c_str(), operation.c_str(), outcome.c_str()};
    const Result found{PQexecParams(db_, passed_query, 3, nullptr, values.data(), nullptr, nullptr, 0)};
    // A SELECT gives PGRES_TUPLES_OK even when no row matched; the row count below tells the two
    // apart.
    if (!found.is(PGRES_TUPLES_OK)) {
        drop_locked("the line's database could not be asked");
        return std::nullopt;
    }
    problem_.clear();
    return PQntuples(found.value) > 0;
}

std::string LineDatabase::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

}  // namespace ovrel::line_record
