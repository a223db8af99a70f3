/*
 * Rejects a reply that spans lines before its fields are checked.
 */
#include "module_link/settings_shape.h"

#include "module_link/cfg.h"

namespace ovrel {

bool is_settings_reply(std::string_view reply, std::size_t fields) {
    // Only one is removed: "a,\r\n" keeps its CR and fails below.
    if (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.remove_suffix(1);
    if (reply.find_first_of("\r\n") != std::string_view::npos) return false;
    return has_fields(reply, fields);
}

}  // namespace ovrel
