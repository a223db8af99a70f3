#pragma once

#include "app/store/operation_record.h"

#include <optional>
#include <string>

namespace ovrel::line_record {

// A record on its way to the line's database: the local record's fields,
// the station it was made at, and the key that makes it unique across the
// line (a random UUID, made with the record).
struct LineRecord {
    std::string key;
    std::string station;
    store::OperationRecord record;
};

// A fresh random UUID (version 4), lower-case hex with dashes.
std::string new_record_key();

// The record as the outbox keeps it (JSON text), and back; nothing for a
// text that is not such a record.
std::string payload_of(const LineRecord& line_record);
std::optional<LineRecord> line_record_of(const std::string& payload);

}  // namespace ovrel::line_record
