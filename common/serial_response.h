#pragma once

namespace ovrel {

// Result of every serial exchange, in both the module and the loader protocol;
// named as the module's tools name it.
enum class serialResponse : int {
    fail = 0,
    ok = 1,
    timeout = 2,
    complete = 3,
    port_in_use = 4,
};

constexpr const char* to_string(serialResponse r) {
    switch (r) {
    case serialResponse::fail: return "fail";
    case serialResponse::ok: return "ok";
    case serialResponse::timeout: return "timeout";
    case serialResponse::complete: return "complete";
    case serialResponse::port_in_use: return "port_in_use";
    }
    return "unknown";
}

}  // namespace ovrel
