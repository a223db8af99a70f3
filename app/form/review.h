#pragma once

// What the installer is shown before a save writes anything: each field the
// save will change, with its value as read and as it will be written, and
// the warnings the form's checks gave on the way. Made from the table of
// fields, so a new field shows here without code of its own.

#include "app/form/settings_form.h"
#include "module_link/cfg.h"

#include <string>
#include <vector>

namespace ovrel::form {

// What stands for a secret's values: the installer learns only that it changes.
inline constexpr const char* secret_changed = "changed";

struct Change {
    std::string label;     // as messages name the field
    std::string old_text;  // as the form showed it after the read-out; empty for a secret
    std::string new_text;  // as it will be written; secret_changed for a secret
    bool operator==(const Change&) const = default;
};

struct Review {
    std::vector<Change> changes;
    std::vector<std::string> warnings;  // one text each, without a final line end
};

// The fields whose shown value differs between the records as read and as
// the plan would write them, in the window's order.
std::vector<Change> review_changes(const SavePlan& plan, const network_settings& read_net,
                                   const monitor_settings& read_mon);

// The plan's changes and the warnings: every message the checks gave for a
// plan that goes through warns only, and a monitoring that could report to
// nobody says so.
Review review_of(const SavePlan& plan, const network_settings& read_net, const monitor_settings& read_mon,
                 const std::vector<std::string>& messages_said);

}  // namespace ovrel::form
