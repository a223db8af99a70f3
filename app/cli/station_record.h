#pragma once

#include "app/cli/station_port.h"
#include "app/station/module_run.h"
#include "app/store/local_store.h"
#include "app/store/operation_record.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ovrel::cli {

// What every record of one station run has in common.
struct StationFacts {
    std::string host;
    std::string operator_name;
    std::string tool_version;
};

// The adapter's ids from a port list's hardware id, "USB VID:PID=0403:6001
// SER=A12345"; empty fields where it does not say.
void take_adapter_ids(const std::string& hardware_id, store::OperationRecord& record);

// The record of the modules one port's worker has done: the local store
// (its own connection: one per thread), and through `line` the line's
// database when one is given. Used by that worker's thread only.
class StationRecordKeeper final : public station::StationRecord {
public:
    // Whether the line's record has a PASS of the serial number; nothing
    // when it cannot tell now.
    using LineCheck = std::function<std::optional<bool>(const std::string& serial)>;

    StationRecordKeeper(const std::filesystem::path& store_folder, const StationFacts& facts, std::string port,
                        std::string hardware_id, const StationPort& module, LineCheck line_check);

    bool has_passed(const std::string& serial) override;
    void begin(const station::ModuleIdentity& module) override;
    std::optional<std::string> keep(const station::ModuleResult& result,
                                    const station::ModuleIdentity& before) override;

    // The hand-off program failed for the module just kept: its record says
    // so too. The module stays PASS.
    void note_hand_off_failure(const std::string& problem);

    // The last record kept, as it stands.
    const store::OperationRecord& last() const { return last_; }
    // This worker's connection to the local store.
    store::LocalStore& store() { return store_; }
    // What the local store has to say, once (a failure, a damaged file kept aside).
    std::string take_store_message() { return store_.take_message(); }

private:
    // The fields every record of this port has, and the module's own.
    store::OperationRecord record_of(const std::string& serial, const std::string& mac,
                                     const std::string& firmware_before) const;

    store::LocalStore store_;
    const StationFacts& facts_;
    const std::string port_;
    const std::string hardware_id_;
    const StationPort& module_;
    LineCheck line_check_;
    store::OperationRecord last_;
    // The record begun for the module under way; 0 while none is.
    std::int64_t begun_id_ = 0;
    std::chrono::system_clock::time_point begun_at_{};
};

}  // namespace ovrel::cli
