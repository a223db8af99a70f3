/*
 * Builds what is shown before a save: the fields whose text would change, and the warnings.
 * review_changes walks the field table and takes each field's text twice, from the records as read
 * and from the plan's. review_of adds the messages passed in and its own check for a missing
 * receiver.
 */
#include "app/form/review.h"

#include "app/form/form_fields.h"
#include "app/form/shown_text.h"

namespace ovrel::form {

namespace {

constexpr const char* no_receiver_warning =
    "CID monitoring is on with no Primary Monitor IP: alarms would not be reported";

std::string flag_text(bool on) { return on ? "on" : "off"; }

std::string without_final_line_ends(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool has_primary_receiver(const monitor_settings& mon) {
    return shown_monitor_address(mon.primary_monitoring_ip, mon.primary_monitoring_url).has_value();
}

}  // namespace

std::vector<Change> review_changes(const SavePlan& plan, const network_settings& read_net,
                                   const monitor_settings& read_mon) {
    std::vector<Change> changes;
    for (const FormField& field : form_fields()) {
        std::string before;
        std::string after;
        if (field.kind == FieldKind::check_box) {
            before = flag_text(record_flag(field, read_net, read_mon));
            after = flag_text(record_flag(field, plan.net, plan.mon));
        } else {
            before = shown_text(shown_value(field, read_net, read_mon));
            after = shown_text(shown_value(field, plan.net, plan.mon));
        }
        // The shown texts are compared, so records that differ but show the same text give no
        // change.
        if (before == after) continue;
        Change change{std::string(message_label(field)), before, after};
        // Must follow the comparison, which needs the real values; after this the entry holds only
        // the label and a fixed word.
        if (field.secret) change = {change.label, "", secret_changed};
        changes.push_back(std::move(change));
    }
    return changes;
}

Review review_of(const SavePlan& plan, const network_settings& read_net, const monitor_settings& read_mon,
                 const std::vector<std::string>& messages_said) {
    Review review{review_changes(plan, read_net, read_mon), {}};
    for (const std::string& message : messages_said) review.warnings.push_back(without_final_line_ends(message));
    // Looks at the planned records, so it also warns when monitoring was already on before this
    // save.
    if (plan.mon.monitoring_enabled && !has_primary_receiver(plan.mon)) review.warnings.push_back(no_receiver_warning);
    return review;
}

}  // namespace ovrel::form
