#include "app/cli/station_line.h"

#include "app/line_record/record_payload.h"
#include "app/store/line_outbox.h"

namespace ovrel::cli {

namespace {

constexpr std::chrono::milliseconds pass_interval{1000};
// Records taken from the outbox at a time.
constexpr std::int64_t batch = 100;

}  // namespace

StationLine::StationLine(std::string connection, std::filesystem::path store_folder, std::string station)
    : database_(std::move(connection)), store_folder_(std::move(store_folder)), station_(std::move(station)) {}

StationLine::~StationLine() { stop(); }

void StationLine::start() {
    reachable_ = database_.reachable();
    sender_ = std::make_unique<RepeatingThread>(pass_interval, [this](std::stop_token) { pass(); });
}

void StationLine::stop() {
    if (!sender_) return;
    sender_.reset();
    // Only now, with the sender gone, is its connection free for this thread.
    pass();
}

bool StationLine::queue(store::LocalStore& store, const store::OperationRecord& record) {
    const line_record::LineRecord line_record{line_record::new_record_key(), station_, record};
    return store::add_pending(store, line_record.key, line_record::payload_of(line_record));
}

void StationLine::pass() {
    if (!store_) store_ = std::make_unique<store::LocalStore>(store_folder_);
    bool reached = true;
    for (;;) {
        const std::vector<store::PendingLineRecord> due = store::pending(*store_, batch);
        for (const store::PendingLineRecord& record : due) {
            const auto decoded = line_record::line_record_of(record.payload);
            // A row that cannot be read back (not this program's) would
            // block every later one: it is dropped from the outbox; the
            // local record still holds the operation.
            if (decoded && !database_.send(*decoded)) {
                reached = false;
                break;
            }
            store::remove_pending(*store_, record.id);
        }
        if (!reached || due.size() < static_cast<std::size_t>(batch)) break;
    }
    if (reached) reached = database_.reachable();
    reachable_ = reached;
    waiting_ = static_cast<std::int64_t>(store::pending(*store_, 1'000'000).size());
}

}  // namespace ovrel::cli
