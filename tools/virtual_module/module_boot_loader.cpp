/*
 * Turns a loader setup into the boot hook that serves one loader session and then updates the
 * module's firmware version.
 */
#include "tools/virtual_module/module_boot_loader.h"

#include <utility>

namespace ovrel::tools {

void attach_boot_loader(VirtualModule& module, ModuleBootLoader setup) {
    module.set_on_boot([&module, setup = std::move(setup)](PtyDevice& device) {
        VirtualLoader loader(setup.loader);
        const VirtualLoaderReport report = loader.serve(device);
        // The hook runs with the module's mutex free, so contents() and set_contents() can lock
        // it.
        if (report.transfer_ok() && !setup.updated_firmware.empty()) {
            auto contents = module.contents();
            contents.firmware = setup.updated_firmware;
            module.set_contents(contents);
        }
        if (setup.on_session) setup.on_session(report);
    });
}

}  // namespace ovrel::tools
