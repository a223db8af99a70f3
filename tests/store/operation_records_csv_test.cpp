// The record of operations as CSV: quoted as a spreadsheet reads it, one
// row per record under the header.
#include "app/store/operation_records_csv.h"

#include <gtest/gtest.h>

#include <string>

namespace ovrel::store {
namespace {

// Checks the export from the smallest piece upwards: single fields, one row, then a whole text
// with its header. A comma, a quote, a carriage return or a line feed puts a field in quotes, and
// a field starting like a formula first gets an apostrophe. Both can apply: a lone carriage return
// gets the apostrophe and is then quoted, while "a=b" stays as it is because its sign is not at
// the start.
TEST(RecordsCsv, QuotesOnlyFieldsThatNeedItAndDoublesTheirQuotes) {
    struct Case {
        const char* text;
        const char* field;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"\"", "\"\"\"\""},
        {"Failed, \"check\" it\r\n", "\"Failed, \"\"check\"\" it\r\n\""},
        {" spaces kept ", " spaces kept "},
        // What a spreadsheet would run as a formula stays text.
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\r", "\"'\r\""},
        {"a=b", "a=b"},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
    // Rows end in CR LF, and an empty last field still leaves its comma, so the number of columns
    // never changes.
    EXPECT_EQ(csv_row({"a", "b,c", ""}), "a,\"b,c\",\r\n");
}

TEST(RecordsCsv, HasAHeaderAndOneRowPerRecordInTheHeadersOrder) {
    OperationRecord record;
    record.id = 7;
    record.started_at = "2026-12-19T20:33:57Z";
    record.operation = Operation::firmware_update;
    record.outcome = Outcome::stopped_answering;
    record.message = "Failed to connect, \"check\" the cable.\n";
    record.serial = "QV24000123";
    record.snapshot_id = 3;
    // Only the id is set, so its row shows the defaults: read-out, started, a duration of 0 and no
    // snapshot, which is an empty field and not a 0.
    OperationRecord started;
    started.id = 8;
    const std::string csv = records_csv({record, started});
    // The 21 names are a fixed order that others may read by position; a new column changes this
    // text and the number of commas in both rows below.
    const std::string header =
        "id,started_at,ended_at,duration_ms,operation,outcome,message,operator,host,tool_version,port,"
        "adapter_vendor_id,adapter_product_id,adapter_serial,serial,mac,firmware_before,firmware_after,"
        "settings_digest_before,settings_digest_after,snapshot_id\r\n";
    EXPECT_EQ(csv, header +
                       "7,2026-12-19T20:33:57Z,,0,firmware update,module stopped answering,"
                       "\"Failed to connect, \"\"check\"\" the cable.\n\",,,,,,,,QV24000123,,,,,,3\r\n"
                       "8,,,0,read-out,started,,,,,,,,,,,,,,,\r\n");
    // Names and values come from two separate functions, so a column added to one alone would
    // shift the fields against the header.
    EXPECT_EQ(record_fields(record).size(), record_field_names().size());
    // With no records the header still comes out, so an empty export can be told from a failed
    // one.
    EXPECT_EQ(records_csv({}), header);
}

}  // namespace
}  // namespace ovrel::store
