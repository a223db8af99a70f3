#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovrel::store {

// What was done to a module.
enum class Operation { read_out, save, restore, firmware_update, provision, certificate_request, station };

// How it ended. `started` is the state of a row between its start and its
// end: a row still `started` later means the program died or the plug was
// pulled in the middle.
enum class Outcome { started, done, failed, refused, cancelled, stopped_answering };

// The words the record, its exports and ovrel-cli use.
constexpr std::string_view operation_text(Operation operation) {
    switch (operation) {
    case Operation::read_out: return "read-out";
    case Operation::save: return "save";
    case Operation::restore: return "restore";
    case Operation::firmware_update: return "firmware update";
    case Operation::provision: return "provision";
    case Operation::certificate_request: return "certificate request";
    case Operation::station: return "station";
    }
    return "read-out";
}

constexpr std::string_view outcome_text(Outcome outcome) {
    switch (outcome) {
    case Outcome::started: return "started";
    case Outcome::done: return "done";
    case Outcome::failed: return "failed";
    case Outcome::refused: return "refused by the checks";
    case Outcome::cancelled: return "cancelled by the installer";
    case Outcome::stopped_answering: return "module stopped answering";
    }
    return "failed";
}

// One operation on one module, as the record keeps it. Never holds a
// settings string, a password, a token or a key: the settings are kept only
// as SHA-256 digests (lower-case hex) of the two strings together.
struct OperationRecord {
    std::int64_t id = 0;     // the local row; 0 before it is written
    std::string started_at;  // UTC, "2026-12-19T20:33:57Z"
    std::string ended_at;    // empty while started
    std::string tool_version;
    std::string host;
    std::string operator_name;  // the signed-in e-mail, else the OS user
    std::string port;
    std::string adapter_vendor_id;   // "0403"; empty where the system does not say
    std::string adapter_product_id;  // "6001"
    std::string adapter_serial;
    std::string serial;
    std::string mac;
    std::string firmware_before;
    std::string firmware_after;
    Operation operation = Operation::read_out;
    Outcome outcome = Outcome::started;
    std::string message;  // what the installer was shown
    std::string settings_digest_before;
    std::string settings_digest_after;
    std::int64_t duration_ms = 0;
    std::optional<std::int64_t> snapshot_id;
};

}  // namespace ovrel::store
