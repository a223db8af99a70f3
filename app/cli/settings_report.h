#pragma once

// What write and restore print of the settings they change, and the
// read-back both end with: the same keys, the same hidden password, the
// same comparison as the window's save.

#include "app/cli/module_session.h"
#include "app/cli/output.h"
#include "app/form/settings_form.h"
#include "module_link/cfg.h"

namespace ovrel::cli {

// The form as the window fills it from the records.
form::FormValues form_of(const network_settings& net, const monitor_settings& mon);

// One line per key whose value differs ("  key: old -> new", the receiver
// password hidden unless asked for), and "changed" and "changes" in the JSON.
void report_changes(Output& out, const form::FormValues& before, const form::FormValues& after, bool show_secrets);

// Reads both strings again and compares them with the records written,
// key by key and place by place; "readback" in the JSON. Failure(write)
// when the module holds anything else.
void check_read_back(ModuleSession& module, const network_settings& net, const monitor_settings& mon, bool show_secrets,
                     Output& out);

}  // namespace ovrel::cli
