#pragma once

#include "app/workflow/update_services.h"

namespace ovrel {

// Downloads through the cloud client and transfers with serial_updater.
UpdateServices device_update_services();

}  // namespace ovrel
