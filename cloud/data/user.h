#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace ovrel {

// The signed-in installer's profile. One instance is owned by the main window
// and changed in place by update_userdata.
struct User {
    std::string username;
    std::string first_name;
    std::string last_name;
    std::string email;
    std::string profile_image_url;

    // Reads "username", "first_name", "last_name", "email" and
    // "profile_img_url" from a JSON object (a std::map of texts converts to
    // one); see update_userdata.
    explicit User(const nlohmann::json& data);

    // Overwrites the five fields in that order. A missing key raises CloudError
    // with the fields before it already overwritten. A null value reads as the
    // empty text, any other value that is not text as its JSON form.
    void update_userdata(const nlohmann::json& data);
};

}  // namespace ovrel
