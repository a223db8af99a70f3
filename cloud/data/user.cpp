/*
 * Copies a JSON profile into a User, with one helper that checks and converts each field.
 */
#include "cloud/data/user.h"

#include "cloud/cloud_error.h"

namespace ovrel {
namespace {

std::string profile_text(const nlohmann::json& data, const char* key) {
    if (!data.is_object()) {
        throw CloudError("the profile is not an object");
    }
    const auto it = data.find(key);
    if (it == data.end()) {
        throw CloudError(std::string("the profile lacks \"") + key + "\"");
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    // A number 42 becomes "42" and true becomes "true".
    return it->is_null() ? std::string() : it->dump();
}

}  // namespace

User::User(const nlohmann::json& data) { update_userdata(data); }

void User::update_userdata(const nlohmann::json& data) {
    // The first call already checks that data is an object, so a value of another kind raises
    // before any field changes.
    username = profile_text(data, "username");
    first_name = profile_text(data, "first_name");
    last_name = profile_text(data, "last_name");
    email = profile_text(data, "email");
    profile_image_url = profile_text(data, "profile_img_url");
}

}  // namespace ovrel
