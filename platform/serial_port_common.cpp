#include "platform/serial_port.h"

namespace ovrel::platform {

const char* to_string(OpenError error) {
    switch (error) {
    case OpenError::none: return "none";
    case OpenError::not_found: return "not found";
    case OpenError::in_use: return "in use";
    case OpenError::no_permission: return "no permission";
    case OpenError::bad_settings: return "bad settings";
    case OpenError::other: return "other";
    }
    return "other";
}

}  // namespace ovrel::platform
