/*
 * Builds and stores one record for each module a port's worker handles, in steps that share
 * `begun_id_` and `last_`. begin() opens a record and remembers its id, keep() completes that same
 * record or makes one then if none was begun, and note_hand_off_failure() writes the record kept
 * last once more with a new message. The fields known before the outcome come from record_of() in
 * both cases, so a begun record and its completed form agree on them.
 */
#include "app/cli/station_record.h"

#include "app/store/operation_records.h"
#include "app/store/utc_time.h"

#include <chrono>
#include <cmath>

namespace ovrel::cli {

namespace {

// The text after `key` up to the next space or the end.
std::string field_after(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size();
    // Without a further space find gives npos, and npos - from is at least the length that is
    // left, so substr simply stops at the end of the text.
    return text.substr(from, text.find(' ', from) - from);
}

}  // namespace

void take_adapter_ids(const std::string& hardware_id, store::OperationRecord& record) {
    const std::string ids = field_after(hardware_id, "VID:PID=");
    // "0403:6001" splits into "0403" and "6001"; without a colon both ids stay as they were.
    if (const std::size_t colon = ids.find(':'); colon != std::string::npos) {
        record.adapter_vendor_id = ids.substr(0, colon);
        record.adapter_product_id = ids.substr(colon + 1);
    }
    record.adapter_serial = field_after(hardware_id, "SER=");
}

// `facts` and `module` are held by reference, so both must outlive the keeper.
StationRecordKeeper::StationRecordKeeper(const std::filesystem::path& store_folder, const StationFacts& facts,
                                         std::string port, std::string hardware_id, const StationPort& module,
                                         LineCheck line_check)
    : store_(store_folder),
      facts_(facts),
      port_(std::move(port)),
      hardware_id_(std::move(hardware_id)),
      module_(module),
      line_check_(std::move(line_check)) {}

// The local store is asked first, and a pass found there answers without calling the line check.
// With an empty `line_check_` the local answer stands alone.
bool StationRecordKeeper::has_passed(const std::string& serial) {
    if (store::has_done(store_, serial, store::Operation::station)) return true;
    // A line record that cannot tell now does not stop the line: the local
    // store has answered for this station, and the record is sent later.
    return line_check_ && line_check_(serial).value_or(false);
}

store::OperationRecord StationRecordKeeper::record_of(const std::string& serial, const std::string& mac,
                                                      const std::string& firmware_before) const {
    store::OperationRecord record;
    record.tool_version = facts_.tool_version;
    record.host = facts_.host;
    record.operator_name = facts_.operator_name;
    record.port = port_;
    take_adapter_ids(hardware_id_, record);
    record.serial = serial;
    record.mac = mac;
    record.firmware_before = firmware_before;
    record.operation = store::Operation::station;
    // Read from the port at each call, so keep() picks up a digest that was still empty when
    // begin() ran.
    record.settings_digest_before = module_.digest_before();
    return record;
}

void StationRecordKeeper::begin(const station::ModuleIdentity& module) {
    begun_at_ = std::chrono::system_clock::now();
    store::OperationRecord record = record_of(module.serial, module.mac, module.firmware);
    record.started_at = store::utc_time_text(begun_at_);
    // A store that fails here says so through its message; keep() then
    // tries again with the whole record.
    begun_id_ = store::begin_record(store_, record);
}

std::optional<std::string> StationRecordKeeper::keep(const station::ModuleResult& result,
                                                     const station::ModuleIdentity& before) {
    const auto now = std::chrono::system_clock::now();
    // Rounded to the nearest millisecond: 12.3456 seconds become 12346.
    const auto duration = std::chrono::milliseconds(std::llround(result.seconds * 1000));
    store::OperationRecord record = record_of(result.serial, result.mac, before.firmware);
    // With no record begun, `begun_at_` may belong to an earlier module, so the start is worked
    // back from the end and the duration.
    record.started_at = store::utc_time_text(begun_id_ != 0 ? begun_at_ : now - duration);
    record.ended_at = store::utc_time_text(now);
    record.firmware_after = result.firmware;
    // A pass is tested first, so it outranks `stopped_answering` should both be set.
    record.outcome = result.passed              ? store::Outcome::done
                     : result.stopped_answering ? store::Outcome::stopped_answering
                                                : store::Outcome::failed;
    record.message = result.reason;
    record.settings_digest_after = module_.digest_after();
    record.duration_ms = duration.count();
    record.id = begun_id_ != 0 ? begun_id_ : store::begin_record(store_, record);
    // Cleared before the write below can fail, so that the next module never completes this
    // module's record.
    begun_id_ = 0;
    if (record.id == 0 || !store::end_record(store_, record)) {
        // The module before must not stand as the last one kept when this one could not be
        // written.
        last_ = {};
        return std::string("not recorded: the local store could not be written");
    }
    last_ = record;
    return std::nullopt;
}

// Only the message changes; the outcome stays as keep() set it.
void StationRecordKeeper::note_hand_off_failure(const std::string& problem) {
    if (last_.id == 0) return;
    last_.message = "hand-off failed: " + problem;
    (void)store::end_record(store_, last_);
}

}  // namespace ovrel::cli
