#pragma once

#include "app/station/module_result.h"

#include <string>

namespace ovrel::station {

// The one line a module ends with, for people and for scripts that split it
// on spaces:
//   PASS <port> <serial> <MAC> <firmware> <seconds>
//   FAIL <port> <serial> <reason>
// A field the module left empty is "-", and spaces or control characters
// inside a field (a module's odd reply) are shown as \xNN, so a field is
// always one word. The reason is the rest of the line.
std::string result_line(const ModuleResult& result);

// A module's or a port's text as one word of that line.
std::string line_word(const std::string& text);

}  // namespace ovrel::station
