/*
 * Turns a station record into one line of JSON text and back, and makes the random key that
 * identifies it. payload_of() and line_record_of() must agree on field names and types, because
 * the reader demands each field the writer puts in. Operations and outcomes travel as their text,
 * which the reader looks up through the two arrays below.
 */
#include "app/line_record/record_payload.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <random>

namespace ovrel::line_record {

namespace {

using store::Operation;
using store::Outcome;

// The operations line_record_of() can recognise: one missing here would still be written by
// payload_of(), but refused on the way back.
constexpr std::array operations{Operation::read_out,        Operation::save,      Operation::restore,
                                Operation::firmware_update, Operation::provision, Operation::certificate_request,
                                Operation::station};
constexpr std::array outcomes{Outcome::started, Outcome::done,      Outcome::failed,
                              Outcome::refused, Outcome::cancelled, Outcome::stopped_answering};

// Reverses an enum-to-text function by trying each listed value, so no second table of names is
// needed. A text that matches none gives nothing.
template <class Value, std::size_t count, class Text>
std::optional<Value> value_named(const std::array<Value, count>& values, const std::string& name, Text text_of) {
    for (const Value value : values) {
        if (text_of(value) == name) return value;
    }
    return std::nullopt;
}

}  // namespace

std::string new_record_key() {
    std::random_device entropy;
    // Each byte is held in an unsigned int, the type that %02x takes.
    std::array<unsigned, 16> bytes{};
    for (unsigned& byte : bytes) byte = entropy() & 0xffU;
    // Keeps the low four bits and fixes the high four: a random 0xa7 becomes 0x47, so the third
    // group starts with 4.
    bytes[6] = (bytes[6] & 0x0fU) | 0x40U;  // version 4
    // Keeps the low six bits and sets the top two to binary 10: 0xff becomes 0xbf, so the fourth
    // group starts with 8, 9, a or b.
    bytes[8] = (bytes[8] & 0x3fU) | 0x80U;  // the RFC's variant
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
    }
    return text;
}

std::string payload_of(const LineRecord& line_record) {
    const store::OperationRecord& r = line_record.record;
    // Each element is a pair that starts with a string, which makes nlohmann build an object
    // rather than an array.
    nlohmann::json payload{{"key", line_record.key},
                           {"station", line_record.station},
                           {"local_id", r.id},
                           {"started_at", r.started_at},
                           {"ended_at", r.ended_at},
                           {"tool_version", r.tool_version},
                           {"host", r.host},
                           {"operator", r.operator_name},
                           {"port", r.port},
                           {"adapter_vendor_id", r.adapter_vendor_id},
                           {"adapter_product_id", r.adapter_product_id},
                           {"adapter_serial", r.adapter_serial},
                           {"serial", r.serial},
                           {"mac", r.mac},
                           {"firmware_before", r.firmware_before},
                           {"firmware_after", r.firmware_after},
                           {"operation", std::string(store::operation_text(r.operation))},
                           {"outcome", std::string(store::outcome_text(r.outcome))},
                           {"message", r.message},
                           {"settings_digest_before", r.settings_digest_before},
                           {"settings_digest_after", r.settings_digest_after},
                           {"duration_ms", r.duration_ms},
                           {"snapshot_id", r.snapshot_id ? nlohmann::json(*r.snapshot_id) : nlohmann::json(nullptr)}};
    // A module's odd bytes are kept as the replacement character rather than
    // failing the record.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The try covers the whole body: text that is not JSON, a missing field and a value that will not
// convert all throw a nlohmann exception and end as nothing. Other exceptions, such as
// std::bad_alloc, pass through.
std::optional<LineRecord> line_record_of(const std::string& payload) try {
    const nlohmann::json json = nlohmann::json::parse(payload);
    LineRecord made;
    made.key = json.at("key").get<std::string>();
    made.station = json.at("station").get<std::string>();
    store::OperationRecord& r = made.record;
    r.id = json.at("local_id").get<std::int64_t>();
    r.started_at = json.at("started_at").get<std::string>();
    r.ended_at = json.at("ended_at").get<std::string>();
    r.tool_version = json.at("tool_version").get<std::string>();
    r.host = json.at("host").get<std::string>();
    r.operator_name = json.at("operator").get<std::string>();
    r.port = json.at("port").get<std::string>();
    r.adapter_vendor_id = json.at("adapter_vendor_id").get<std::string>();
    r.adapter_product_id = json.at("adapter_product_id").get<std::string>();
    r.adapter_serial = json.at("adapter_serial").get<std::string>();
    r.serial = json.at("serial").get<std::string>();
    r.mac = json.at("mac").get<std::string>();
    r.firmware_before = json.at("firmware_before").get<std::string>();
    r.firmware_after = json.at("firmware_after").get<std::string>();
    const auto operation = value_named(operations, json.at("operation").get<std::string>(),
                                       [](Operation o) { return store::operation_text(o); });
    const auto outcome =
        value_named(outcomes, json.at("outcome").get<std::string>(), [](Outcome o) { return store::outcome_text(o); });
    // An unknown operation or outcome, or an empty key, refuses the whole record; with an empty
    // key the database could not tell records apart.
    if (!operation || !outcome || made.key.empty()) return std::nullopt;
    r.operation = *operation;
    r.outcome = *outcome;
    r.message = json.at("message").get<std::string>();
    r.settings_digest_before = json.at("settings_digest_before").get<std::string>();
    r.settings_digest_after = json.at("settings_digest_after").get<std::string>();
    r.duration_ms = json.at("duration_ms").get<std::int64_t>();
    // Null and missing differ: null leaves the id unset, while at() throws for a missing field and
    // the record is refused.
    if (!json.at("snapshot_id").is_null()) r.snapshot_id = json.at("snapshot_id").get<std::int64_t>();
    return made;
} catch (const nlohmann::json::exception&) {
    return std::nullopt;
}

}  // namespace ovrel::line_record
