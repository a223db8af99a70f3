#pragma once

// Whether the module kept what a save wrote: the strings read again after a
// save, place by place, against what reading the sent strings would give
// (the module's reader cleans some values away, and that is no fault of the
// module). The window's save and ovrel-cli's write both end with this check.

#include "app/form/form_fields.h"
#include "module_link/cfg.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ovrel::form {

// One place of a settings string that came back otherwise than written.
struct NotKept {
    StringPlace place;      // the row and record member; no row for a place no field shows
    std::size_t index = 0;  // the place in its string; 0 is the flag
    std::string expected;   // as bytes, what reading the sent string gives
    std::string actual;     // as bytes, what the module gave back
};

std::vector<NotKept> not_kept(const network_settings& sent, const network_settings& back);
std::vector<NotKept> not_kept(const monitor_settings& sent, const monitor_settings& back);

// Both strings: the network places first, then the monitoring ones.
std::vector<NotKept> not_kept(const network_settings& net_sent, const monitor_settings& mon_sent,
                              const network_settings& net_back, const monitor_settings& mon_back);

// The fields the installer knows those places by, once each and in string
// order: the label messages use, else the record member's name. Never a value.
std::vector<std::string> not_kept_names(const std::vector<NotKept>& places);

}  // namespace ovrel::form
