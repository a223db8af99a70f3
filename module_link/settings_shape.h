#pragma once

#include <cstddef>
#include <string_view>

namespace ovrel {

// True when a data reply, less its one line end ("\n" or "\r"), is a settings
// string of exactly `fields` comma-ended fields. Anything else the module may
// answer to a settings read ("ERR", an empty line, a line cut short) would
// parse into the records' fallbacks, and a later save would write those over
// the module's real settings. Pure.
bool is_settings_reply(std::string_view reply, std::size_t fields);

}  // namespace ovrel
