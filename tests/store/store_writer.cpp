// Writes into a store from a process of its own, as the window and ovrel-cli
// do side by side: store_writer FOLDER PREFIX COUNT [records] adds COUNT
// snapshots of the modules PREFIX-0 ... (or, with `records`, begins and ends
// COUNT operation records of them) and ends with 0 when every one was stored.
#include "app/store/local_store.h"
#include "app/store/operation_records.h"
#include "app/store/snapshots.h"
#include "app/store/utc_time.h"

#include <chrono>
#include <iostream>
#include <string>

namespace {

bool write_record(ovrel::store::LocalStore& store, const std::string& serial) {
    ovrel::store::OperationRecord record;
    record.started_at = ovrel::store::utc_time_text(std::chrono::system_clock::now());
    record.serial = serial;
    record.operation = ovrel::store::Operation::save;
    record.id = ovrel::store::begin_record(store, record);
    if (record.id == 0) return false;
    record.ended_at = record.started_at;
    record.outcome = ovrel::store::Outcome::done;
    return ovrel::store::end_record(store, record);
}

bool write_snapshot(ovrel::store::LocalStore& store, const std::string& serial, int i) {
    ovrel::Snapshot snapshot;
    snapshot.serial = serial;
    snapshot.network_string = "false,10.0.0." + std::to_string(i % 250) + ",255.255.255.0,,,,,\n";
    return ovrel::store::add_snapshot(store, snapshot, std::chrono::system_clock::now(), "test") ==
           ovrel::store::AddOutcome::added;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    ovrel::store::LocalStore store(argv[1]);
    const std::string prefix = argv[2];
    const int count = std::stoi(argv[3]);
    const bool records = argc == 5 && std::string(argv[4]) == "records";
    for (int i = 0; i < count; ++i) {
        const std::string serial = prefix + "-" + std::to_string(i);
        if (!(records ? write_record(store, serial) : write_snapshot(store, serial, i))) {
            std::cerr << (records ? "record " : "snapshot ") << i << " not stored: " << store.take_message();
            return 1;
        }
    }
    return 0;
}
