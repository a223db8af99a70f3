/*
 * Compares two snapshots field by field, on the text each field would show. Each snapshot's two
 * settings strings are first parsed into records, with the split fields kept beside them for
 * secrets. Unless all four strings have the right number of fields the result is empty, just as
 * when nothing differs.
 */
#include "app/form/snapshot_changes.h"

#include "app/form/form_fields.h"
#include "app/form/shown_text.h"
#include "common/trimmed.h"

namespace ovrel::form {

namespace {

struct Records {
    bool whole = false;
    network_settings net;
    monitor_settings mon;
    std::vector<std::string> network_fields;
    std::vector<std::string> monitoring_fields;
};

Records records_of(const Snapshot& snapshot) {
    Records records;
    // The strings as the link returned them, line end included.
    const std::string network = trimmed(snapshot.network_string);
    const std::string monitoring = trimmed(snapshot.monitoring_string);
    records.whole = has_fields(network, network_string_fields) && has_fields(monitoring, monitor_string_fields);
    // The records stay at their defaults and the field lists empty when this fails, so callers
    // must test whole before they use either.
    if (records.whole) {
        records.net.parse(network);
        records.mon.parse(monitoring);
        records.network_fields = comma_ended_fields(network, network_string_fields);
        records.monitoring_fields = comma_ended_fields(monitoring, monitor_string_fields);
    }
    return records;
}

std::string shown(const FormField& field, const Records& records) {
    // The form never shows a secret: compared as the module holds it.
    if (field.secret) {
        const auto& fields = field.group == FieldGroup::network ? records.network_fields : records.monitoring_fields;
        std::string held;
        // A form field may span several record fields; the comma after each keeps "ab" and "c"
        // distinct from "a" and "bc".
        for (const RecordField& member : record_fields(field)) held += fields.at(member.index) + ",";
        return held;
    }
    if (field.kind == FieldKind::check_box) return record_flag(field, records.net, records.mon) ? "on" : "off";
    // The escaping can be reversed, so values that differ only in a byte outside UTF-8 still
    // compare as different.
    return shown_text(shown_value(field, records.net, records.mon));
}

}  // namespace

std::vector<FieldChange> changed_fields(const Snapshot& before, const Snapshot& after) {
    std::vector<FieldChange> changes;
    const Records old_records = records_of(before);
    const Records new_records = records_of(after);
    if (!old_records.whole || !new_records.whole) return changes;
    for (const FormField& field : form_fields()) {
        std::string old_text = shown(field, old_records);
        std::string new_text = shown(field, new_records);
        if (old_text == new_text) continue;
        FieldChange change{std::string(field.label), std::move(old_text), std::move(new_text), field.secret};
        // Blanked only after the comparison, which needs the real values.
        if (field.secret) change.before = change.after = std::string();
        changes.push_back(std::move(change));
    }
    return changes;
}

}  // namespace ovrel::form
