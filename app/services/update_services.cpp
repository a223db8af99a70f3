/*
 * Supplies the firmware update with its real download and its real loader. One function fetches
 * the firmware through the cloud request code, the other wraps a serial updater for a port and a
 * file as a LoaderRun, whose update() and wait() go straight to that updater.
 */
#include "app/services/update_services.h"

#include "cloud/request.h"
#include "loader/serial_update.h"

namespace ovrel {

namespace {

// A serial_updater seen as the machine's LoaderRun.
class SerialLoaderRun final : public LoaderRun {
public:
    SerialLoaderRun(const std::string& port, const std::string& file, UpdateServices::CompleteCallback on_complete,
                    UpdateServices::PercentCallback on_percent)
        : updater_(port, file, false, std::move(on_complete), std::move(on_percent)) {}

    void update() override { updater_.update(); }
    void wait() override { updater_.wait(); }

private:
    // Held by value, so the updater lives exactly as long as the shared LoaderRun that
    // start_loader hands out.
    serial_updater updater_;
};

}  // namespace

UpdateServices real_update_services() {
    UpdateServices services;
    services.download_firmware = [](const std::string& url) { return request::getFirmware(url); };
    services.start_loader = [](const std::string& port, const std::string& file,
                               UpdateServices::CompleteCallback on_complete,
                               UpdateServices::PercentCallback on_percent) -> std::shared_ptr<LoaderRun> {
        return std::make_shared<SerialLoaderRun>(port, file, std::move(on_complete), std::move(on_percent));
    };
    return services;
}

}  // namespace ovrel
