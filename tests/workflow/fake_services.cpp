/*
 * Plays a scripted firmware download and loader run, either of which a test can hold at a gate.
 * The callbacks from services() keep the address of the FakeServices and read its fields when
 * called, so it must outlive them. A loader run reports from its own thread, which update() starts
 * and wait() or the destructor joins.
 */
#include "tests/workflow/fake_services.h"

#include <fstream>

namespace ovrel::test {

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

bool Gate::pass(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // Arrivals and opening share one condition variable; this wakes wait_until_waiting(). Nothing
    // closes the gate again, so later passes return at once.
    changed_.notify_all();
    const bool opened = changed_.wait_for(lock, limit, [&] { return open_; });
    --waiting_;
    return opened;
}

bool Gate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

bool Gate::wait_until_waiting(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ > 0; });
}

FakeLoaderRun::FakeLoaderRun(LoaderScript script, std::string file, UpdateServices::CompleteCallback on_complete,
                             UpdateServices::PercentCallback on_percent)
    : script_(std::move(script)),
      file_(std::move(file)),
      on_complete_(std::move(on_complete)),
      on_percent_(std::move(on_percent)) {
    // Runs inside the constructor, so the callback comes before start_loader has returned the run
    // to its caller.
    if (script_.port_in_use) on_complete_(file_, serialResponse::port_in_use);
}

FakeLoaderRun::~FakeLoaderRun() { wait(); }

void FakeLoaderRun::update() {
    if (script_.port_in_use) return;
    std::lock_guard lock(mutex_);
    thread_ = std::thread([this] {
        for (int p : script_.percentages) on_percent_(p);
        for (const std::string& other : script_.other_file_reports) on_complete_(other, serialResponse::ok);
        if (script_.before_outcome) script_.before_outcome->pass();
        on_complete_(file_, script_.outcome);
    });
}

void FakeLoaderRun::wait() {
    std::lock_guard lock(mutex_);
    // The join happens with the mutex held, so a callback must not call wait() or update() on its
    // own run. A second wait() finds nothing to join.
    if (thread_.joinable()) thread_.join();
}

Bytes FakeServices::recognisable_image(std::size_t size) {
    Bytes image(size);
    // The cast keeps the value modulo 256: index 0 gives 3, index 37 gives 262, stored as 6. The
    // pattern repeats every 256 bytes.
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

std::vector<Bytes> FakeServices::loaded_images() const {
    std::lock_guard lock(loaded_mutex_);
    return loaded_;
}

UpdateServices FakeServices::services() {
    UpdateServices s;
    s.download_firmware = [this](const std::string& url) {
        log.record("download:" + url);
        ++downloads;
        if (download_gate) download_gate->pass();
        if (abandoned.load() > 0) throw std::runtime_error("abandoned");
        switch (download) {
        case Download::ok: return std::optional<Bytes>(image);
        case Download::refused: return std::optional<Bytes>();
        case Download::throws: throw std::runtime_error("connection reset");
        }
        return std::optional<Bytes>();
    };
    s.abandon_download = [this] {
        // Counted before the gate opens, so a download released by it finds the count above zero
        // and throws instead of giving its image.
        ++abandoned;
        if (download_gate) download_gate->open();
    };
    s.start_loader = [this](const std::string& port, const std::string& file, Bytes given,
                            UpdateServices::CompleteCallback done,
                            UpdateServices::PercentCallback percent) -> std::shared_ptr<LoaderRun> {
        log.record("loader:" + port + ":" + file);
        {
            std::lock_guard lock(loaded_mutex_);
            loaded_.push_back(std::move(given));
        }
        ++loader_runs;
        // Each report also lands in the log once the machine has taken it.
        auto reported = [this, done = std::move(done)](const std::string& reported_file, serialResponse status) {
            done(reported_file, status);
            log.record("reported:" + reported_file + ":" + to_string(status));
        };
        // The run gets its own copy of the script, so later changes to loader reach only later
        // runs, though a gate in it stays shared.
        return std::make_shared<FakeLoaderRun>(loader, file, std::move(reported), std::move(percent));
    };
    return s;
}

}  // namespace ovrel::test
