#pragma once

#include "app/gui/login_dialog.h"
#include "app/gui/startup_services.h"

#include <memory>

namespace ovrel::gui {

struct CloudSession;

// The start-up steps against OvrelCloud with the build's addresses, client id
// and secret: the splash, the sign-in loop, the latest firmware, the user's
// name and the token upkeep every 600 s. The token and the user record live
// in one session shared by these steps and the refresh thread.
StartupServices cloud_startup_services();

// The sign-in dialog's two cloud calls on a session's token and user record.
SignInService cloud_sign_in(std::shared_ptr<CloudSession> session);

}  // namespace ovrel::gui
