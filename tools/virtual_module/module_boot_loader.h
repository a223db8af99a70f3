#pragma once

// The module's boot loader behind the virtual module's boot command: what a
// firmware update does to the module. Once the loader holds the whole image,
// checked against its checksum record, the module restarts and runs it, so it
// answers that image's firmware version from then on. A transfer that failed
// or was cut short leaves the old firmware running.

#include "tools/virtual_loader/virtual_loader.h"
#include "tools/virtual_module/virtual_module.h"

#include <functional>
#include <string>

namespace ovrel::tools {

struct ModuleBootLoader {
    VirtualLoaderConfig loader;
    // The firmware version of the image the loader is given to check. The
    // images carry none, so it is the version the cloud offers the package
    // as; empty: the module keeps answering its old version after an update.
    std::string updated_firmware;
    // Called after every loader session with its report, on the module's
    // thread, once the module runs what it holds now.
    std::function<void(const VirtualLoaderReport&)> on_session;
};

// Makes `setup` the boot loader of `module`, replacing any boot hook it had.
// `module` owns the hook and its thread runs it, so the hook's reference to
// the module never outlives it.
void attach_boot_loader(VirtualModule& module, ModuleBootLoader setup);

}  // namespace ovrel::tools
