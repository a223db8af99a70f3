// Writes snapshots into a store from a process of its own, as the window and
// ovrel-cli do side by side: store_writer FOLDER PREFIX COUNT adds COUNT
// snapshots of the modules PREFIX-0 ... and ends with 0 when every one was
// stored.
#include "app/store/local_store.h"
#include "app/store/snapshots.h"

#include <chrono>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    ovrel::store::LocalStore store(argv[1]);
    const std::string prefix = argv[2];
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        ovrel::Snapshot snapshot;
        snapshot.serial = prefix + "-" + std::to_string(i);
        snapshot.network_string = "false,10.0.0." + std::to_string(i % 250) + ",255.255.255.0,,,,,\n";
        if (ovrel::store::add_snapshot(store, snapshot, std::chrono::system_clock::now(), "test") !=
            ovrel::store::AddOutcome::added) {
            std::cerr << "snapshot " << i << " not stored: " << store.take_message();
            return 1;
        }
    }
    return 0;
}
