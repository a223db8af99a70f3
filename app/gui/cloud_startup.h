#pragma once

#include "app/gui/login_dialog.h"
#include "app/gui/startup_services.h"

#include <memory>
#include <string>

namespace ovrel::gui {

struct CloudSession;

// Where the cloud is and how the program names itself to it.
struct CloudEndpoints {
    std::string auth_base_url;
    std::string device_base_url;
    std::string client_id;
    std::string client_secret;

    // The settings of the build.
    static CloudEndpoints from_build_settings();
};

// The start-up steps against OvrelCloud with the build's addresses, client id
// and secret: the splash, the sign-in loop, the latest firmware, the user's
// name and the token upkeep every 600 s. The token and the user record live
// in one session shared by these steps and the refresh thread.
StartupServices cloud_startup_services(CloudEndpoints endpoints = CloudEndpoints::from_build_settings());

}  // namespace ovrel::gui
