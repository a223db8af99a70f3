#pragma once

#include "app/cli/module_session.h"
#include "app/services/snapshot_keeper.h"
#include "app/station/module_run.h"
#include "common/bytes.h"
#include "module_link/cfg.h"

#include <memory>
#include <stop_token>
#include <string>

namespace ovrel::cli {

// The module on one port of the station, through the same session, checks
// and loader run as read, write and update. Used by the port's worker thread
// only.
class StationPort final : public station::StationModule {
public:
    // `profile_text` is the profile file as read (checked already);
    // `image` the verified firmware image, or empty without --update; both
    // outlive the port. `stop` ends the waits for a module to come or to go.
    StationPort(std::string port, const std::string& profile_text, const Bytes& image, SnapshotKeeper& snapshots,
                std::stop_token stop);
    ~StationPort() override;

    bool wait_for_module() override;
    station::ModuleIdentity read() override;
    void keep_snapshot() override;
    void write_profile() override;
    void update_firmware(const std::function<void(int)>& percent) override;
    station::ModuleIdentity reconnect() override;
    void check_profile_kept() override;
    void wait_until_gone(const std::string& serial) override;

    // The digests of the settings strings as read first and as the module
    // holds them last, for the record; empty before they were read.
    const std::string& digest_before() const { return digest_before_; }
    const std::string& digest_after() const { return digest_after_; }

private:
    // A pause of `seconds` that a stop ends early; false when it did.
    bool pause(double seconds);
    ModuleReadout read_session();

    const std::string port_;
    const std::string& profile_text_;
    const Bytes& image_;
    SnapshotKeeper& snapshots_;
    const std::stop_token stop_;
    std::unique_ptr<ModuleSession> session_;
    // The records as read, and as the profile left them (what the module
    // must hold from then on).
    ModuleReadout readout_;
    network_settings expected_net_;
    monitor_settings expected_mon_;
    std::string digest_before_;
    std::string digest_after_;
};

}  // namespace ovrel::cli
