/*
 * Builds the support log as one string: a title, four labelled facts, a blank line, then the
 * printed text unchanged.
 */
#include "common/support_log.h"

namespace ovrel {

std::string support_log_text(const SupportLogFacts& facts, const std::string& printed) {
    // Keeps a label from standing without a value; `printed` gets no such substitute, so an empty
    // one leaves its heading last.
    const auto or_none = [](const std::string& text) { return text.empty() ? std::string("(none)") : text; };
    return "Ovrel Control Config Tool support log\n"
           "Program version: " +
           or_none(facts.program_version) +
           "\n"
           "Operating system: " +
           or_none(facts.operating_system) +
           "\n"
           "Serial port: " +
           or_none(facts.port) +
           "\n"
           "Saved: " +
           or_none(facts.saved_at) +
           "\n"
           "\n"
           "What the program printed since it started:\n" +
           printed;
}

}  // namespace ovrel
