/*
 * Turns operation records into CSV text held in memory. Each record becomes a list of strings,
 * which is joined into a row, and header and data rows pass through the same escaping. Names and
 * values are matched by position alone, so their two lists must change together.
 */
#include "app/store/operation_records_csv.h"

namespace ovrel::store {

std::string csv_field(std::string_view text) {
    // A spreadsheet runs a cell that starts like a formula; a serial number
    // or a message comes from a module or the cloud, so such a cell is made
    // text with a leading apostrophe, which the spreadsheet does not show.
    const bool formula_like =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    // The apostrophe goes in before quoting, so that it ends up inside the quotes as the cell's
    // first character. For example, =A,"B" first becomes '=A,"B" and then "'=A,""B""".
    std::string cell = formula_like ? "'" + std::string(text) : std::string(text);
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// An empty field still gets its comma, so later columns stay in place: a, an empty field and b
// give a,,b.
std::string csv_row(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) row += ',';
        row += csv_field(fields[i]);
    }
    row += "\r\n";
    return row;
}

const std::vector<std::string>& record_field_names() {
    static const std::vector<std::string> names{
        "id",
        "started_at",
        "ended_at",
        "duration_ms",
        "operation",
        "outcome",
        "message",
        "operator",
        "host",
        "tool_version",
        "port",
        "adapter_vendor_id",
        "adapter_product_id",
        "adapter_serial",
        "serial",
        "mac",
        "firmware_before",
        "firmware_after",
        "settings_digest_before",
        "settings_digest_after",
        "snapshot_id",
    };
    return names;
}

// This order differs from the database's column order. Nothing checks it against
// record_field_names(), so a field added to one list needs the same position in the other. A
// missing snapshot id becomes an empty field, not 0.
std::vector<std::string> record_fields(const OperationRecord& record) {
    return {std::to_string(record.id),
            record.started_at,
            record.ended_at,
            std::to_string(record.duration_ms),
            std::string(operation_text(record.operation)),
            std::string(outcome_text(record.outcome)),
            record.message,
            record.operator_name,
            record.host,
            record.tool_version,
            record.port,
            record.adapter_vendor_id,
            record.adapter_product_id,
            record.adapter_serial,
            record.serial,
            record.mac,
            record.firmware_before,
            record.firmware_after,
            record.settings_digest_before,
            record.settings_digest_after,
            record.snapshot_id ? std::to_string(*record.snapshot_id) : std::string()};
}

// With no records the result is the header row alone.
std::string records_csv(const std::vector<OperationRecord>& records) {
    std::string text = csv_row(record_field_names());
    for (const OperationRecord& record : records) text += csv_row(record_fields(record));
    return text;
}

}  // namespace ovrel::store
