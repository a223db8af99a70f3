#pragma once

#include "app/store/operation_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace ovrel::store {

// The record of operations as CSV that a spreadsheet opens: a header row,
// then one row per record, each ended with CR LF; a field that holds a
// comma, a double quote, CR or LF is quoted, its quotes doubled (RFC 4180).
// Text goes out byte for byte as the record holds it, except that a field
// starting with = + - @ TAB or CR gets a leading apostrophe, so that a
// spreadsheet takes it as text and never runs it as a formula.

// One field as CSV writes it.
std::string csv_field(std::string_view text);
// One row of fields, with its line end.
std::string csv_row(const std::vector<std::string>& fields);

// The header's names, in the order of record_fields().
const std::vector<std::string>& record_field_names();
// A record's fields as text, in the order of the header.
std::vector<std::string> record_fields(const OperationRecord& record);

// The header and every record, as a whole file.
std::string records_csv(const std::vector<OperationRecord>& records);

}  // namespace ovrel::store
