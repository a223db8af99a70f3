#pragma once

// The file an installer sends to support: what the program printed since it
// started, headed by the facts support asks first. It holds nothing that the
// program's own output does not, so it carries no secret.

#include <string>

namespace ovrel {

struct SupportLogFacts {
    std::string program_version;
    std::string operating_system;
    std::string port;      // the serial port chosen, empty when none
    std::string saved_at;  // when the log was saved, as the installer's clock says
};

std::string support_log_text(const SupportLogFacts& facts, const std::string& printed);

}  // namespace ovrel
