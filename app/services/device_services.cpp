/*
 * Fills an UpdateServices with a cloud download, a way to abandon it, and a factory for serial
 * loader runs. The download and abandon functions share one atomic flag through a shared_ptr, so
 * the flag lives as long as either of them and can be set from another thread while a download
 * runs.
 */
#include "app/services/device_services.h"

#include "cloud/request.h"
#include "cloud/transport.h"
#include "loader/serial_update.h"

#include <atomic>
#include <memory>

namespace ovrel {

namespace {

// A serial_updater seen as the machine's LoaderRun.
class SerialLoaderRun final : public LoaderRun {
public:
    SerialLoaderRun(const std::string& port, const std::string& file, Bytes image,
                    UpdateServices::CompleteCallback on_complete, UpdateServices::PercentCallback on_percent)
        : updater_(port, file, std::move(image), false, std::move(on_complete), std::move(on_percent)) {}

    void update() override { updater_.update(); }
    void wait() override { updater_.wait(); }

private:
    serial_updater updater_;
};

}  // namespace

UpdateServices device_update_services() {
    UpdateServices services;
    auto abandon = std::make_shared<std::atomic<bool>>(false);
    // Each call hands the same flag to the transport. Nothing here resets it, so a download
    // started after an abandon begins with it set.
    services.download_firmware = [abandon](const std::string& url) {
        TransportOptions options = transport_defaults();
        options.abandon = abandon;
        return request::getFirmware(url, options);
    };
    // Once: the window is closing and no download is wanted any more.
    services.abandon_download = [abandon] { abandon->store(true); };
    services.start_loader = [](const std::string& port, const std::string& file, Bytes image,
                               UpdateServices::CompleteCallback on_complete,
                               UpdateServices::PercentCallback on_percent) -> std::shared_ptr<LoaderRun> {
        // The image and callbacks are moved along rather than copied. The returned pointer keeps
        // the updater alive for as long as the run is held.
        return std::make_shared<SerialLoaderRun>(port, file, std::move(image), std::move(on_complete),
                                                 std::move(on_percent));
    };
    return services;
}

}  // namespace ovrel
