// What the store's suites share: a snapshot to store and a look into the
// file beside the store's own connection.
#pragma once

#include "app/workflow/snapshot.h"

#include <filesystem>
#include <string>

namespace ovrel::store::test {

inline Snapshot sample_snapshot(std::string serial = "QV24000123") {
    Snapshot snapshot;
    snapshot.serial = std::move(serial);
    snapshot.mac = "00:1A:2B:3C:4D:5E";
    snapshot.firmware = "3.0.2";
    snapshot.network_string = "false,192.168.1.50,255.255.255.0,192.168.1.1,,8.8.8.8,,\n";
    snapshot.monitoring_string = "true,1234,0,0,CSV IP,10.0.0.7,10.0.0.8,,,5000,5001,0,30,user,s3cret-pass,\n";
    return snapshot;
}

// One value from the store's file by a second connection: the first column
// of the first row of `sql`, as text; "(error)" when the query fails.
std::string query_text(const std::filesystem::path& file, const char* sql);

}  // namespace ovrel::store::test
