#pragma once

#include "app/line_record/line_database.h"
#include "app/store/local_store.h"
#include "app/store/operation_record.h"
#include "common/repeating_thread.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ovrel::cli {

// The station's side of the line's record: records are put in the local
// store's outbox by the workers, and one sender thread takes them from there
// to the line's database in the order they were made, removing each once
// the database has it. A record whose sending failed stays in the outbox and
// goes with the next pass (of this run or a later one); the database takes a
// key once, so none is lost and none doubled.
class StationLine {
public:
    StationLine(std::string connection, std::filesystem::path store_folder, std::string station);
    ~StationLine();  // stop()
    StationLine(const StationLine&) = delete;
    StationLine& operator=(const StationLine&) = delete;

    // Starts the sender: a pass at once and then every second.
    void start();
    // Ends the sender after one last pass.
    void stop();

    // Puts a record in the outbox through the caller's own store connection.
    bool queue(store::LocalStore& store, const store::OperationRecord& record);
    // Whether any station of the line has a PASS of the module; nothing
    // when the database cannot be reached now.
    std::optional<bool> has_passed(const std::string& serial) { return database_.has_passed(serial); }
    // Whether the last pass reached the database.
    bool reachable() const { return reachable_.load(); }
    // What the last failed pass said; empty while it goes well.
    std::string problem() const { return database_.problem(); }
    // Records in the outbox after the last pass.
    std::int64_t waiting() const { return waiting_.load(); }

private:
    void pass();

    line_record::LineDatabase database_;
    const std::filesystem::path store_folder_;
    const std::string station_;
    std::unique_ptr<store::LocalStore> store_;  // the sender's own connection
    std::unique_ptr<RepeatingThread> sender_;
    std::atomic<bool> reachable_{true};
    std::atomic<std::int64_t> waiting_{0};
};

}  // namespace ovrel::cli
