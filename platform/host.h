#pragma once

#include <string>

namespace ovrel::platform {

// This computer's name, as the record of operations shows it; empty when the
// system does not say.
std::string host_name();

// The name of the user this program runs as (the account's login name);
// empty when the system does not say. Who did an operation when nobody
// signed in.
std::string user_name();

}  // namespace ovrel::platform
