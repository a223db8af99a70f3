#pragma once

#include "app/account/cloud_account.h"
#include "app/gui/login_dialog.h"
#include "app/gui/startup_services.h"

#include <memory>
#include <string>

namespace ovrel::gui {

struct CloudSession;

// The start-up steps against OvrelCloud with the build's addresses, client id
// and secret: the splash, the sign-in loop, the latest firmware, the user's
// name and the token upkeep every 600 s. The token and the user record live
// in one session shared by these steps and the refresh thread.
StartupServices cloud_startup_services(CloudEndpoints endpoints = CloudEndpoints::from_build_settings());

}  // namespace ovrel::gui
