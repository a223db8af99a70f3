#pragma once

#include <string_view>

namespace ovrel {

// Writes one diagnostic line to standard output. Lines from different threads
// never interleave. Callers must never pass a password, token, key or
// certificate material.
void diag(std::string_view line);

}  // namespace ovrel
