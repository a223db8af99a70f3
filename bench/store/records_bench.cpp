// What the record of operations costs:
//   1. the time one operation spends on its record (its start and its end,
//      each a transaction of its own, in a store on disk as the program
//      keeps it), median and 99th percentile over many operations;
//   2. the store file's size per thousand records, each as full as a real
//      one (identity, port, adapter, both digests, a message).
//
// Results on standard output, details on standard error.
// Usage: records_bench [--records N]   (default 5000)
#include "app/store/operation_records.h"
#include "app/store/utc_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

ovrel::store::OperationRecord typical_record(int i) {
    ovrel::store::OperationRecord record;
    record.started_at = ovrel::store::utc_time_text(std::chrono::system_clock::now());
    record.tool_version = "1.4.0";
    record.host = "installer-laptop";
    record.operator_name = "installer@example.com";
    record.port = "/dev/ttyUSB0";
    record.adapter_vendor_id = "0403";
    record.adapter_product_id = "6001";
    record.adapter_serial = "A10K3XYZ";
    record.serial = "QV2400" + std::to_string(1000 + i % 9000);
    record.mac = "00:1A:2B:3C:4D:" + std::to_string(10 + i % 90);
    record.firmware_before = "QV-2.4.1";
    record.operation = ovrel::store::Operation::save;
    record.settings_digest_before = ovrel::store::settings_digest("net" + std::to_string(i), "mon");
    return record;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::lround(fraction * static_cast<double>(values.size() - 1)));
    return values[std::min(at, values.size() - 1)];
}

std::uintmax_t store_bytes(const std::filesystem::path& folder) {
    std::uintmax_t total = 0;
    for (const char* name : {"store.db", "store.db-wal"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(folder / name, error);
        if (!error) total += size;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 5000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--records") count = std::max(100, std::atoi(argv[i + 1]));
    }
    // Beside the program in the build folder, on a disk as the program's own
    // folder is, not in a memory file system.
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(argv[0])).parent_path() / "records-bench-store";
    std::filesystem::remove_all(folder);
    std::vector<double> took_ms;
    took_ms.reserve(static_cast<std::size_t>(count));
    {
        ovrel::store::LocalStore store(folder);
        if (!store.usable()) {
            std::fprintf(stderr, "no store: %s\n", store.take_message().c_str());
            return 1;
        }
        for (int i = 0; i < count; ++i) {
            ovrel::store::OperationRecord record = typical_record(i);
            const auto started = Clock::now();
            record.id = ovrel::store::begin_record(store, record);
            record.ended_at = record.started_at;
            record.outcome = ovrel::store::Outcome::done;
            record.message = "Update complete\nMAC: 00:1A:2B:3C:4D:5E\nSerial: QV24000123\nFW Version: QV-2.5.0\n";
            record.firmware_after = "QV-2.4.1";
            record.settings_digest_after = ovrel::store::settings_digest("net" + std::to_string(i + 1), "mon");
            record.duration_ms = 4210;
            record.snapshot_id = i + 1;
            const bool ended = record.id > 0 && ovrel::store::end_record(store, record);
            took_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            if (!ended) {
                std::fprintf(stderr, "record %d not written: %s\n", i, store.take_message().c_str());
                return 1;
            }
        }
    }  // closed: the log is checkpointed into the file
    const double size_per_thousand_kib =
        static_cast<double>(store_bytes(folder)) / 1024.0 * 1000.0 / static_cast<double>(count);
    std::printf("record write (begin + end), %d operations: median %.3f ms, p99 %.3f ms\n", count,
                percentile(took_ms, 0.5), percentile(took_ms, 0.99));
    std::printf("store size: %.1f KiB per 1000 records\n", size_per_thousand_kib);
    std::fprintf(stderr, "store kept in %s (removed)\n", folder.c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
