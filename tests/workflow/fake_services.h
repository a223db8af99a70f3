#pragma once

#include "app/workflow/update_services.h"
#include "tests/workflow/recording_view.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ovrel::test {

// A gate a fake holds its thread at until the test opens it.
class Gate {
public:
    void open();
    // Waits until opened; false if `limit` passes first.
    bool pass(std::chrono::milliseconds limit = 10s);
    bool waiting() const;
    // Waits until a thread stands at the gate.
    bool wait_until_waiting(std::chrono::milliseconds limit = 10s) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// What a fake loader run does, from its own thread: the percentages, then
// optionally reports for other files, then (behind an optional gate) the
// outcome for the file it was given.
struct LoaderScript {
    std::vector<int> percentages;
    std::vector<std::string> other_file_reports;  // reported ok before the outcome
    serialResponse outcome = serialResponse::ok;
    bool port_in_use = false;              // report while being made; update() starts nothing
    std::shared_ptr<Gate> before_outcome;  // held here when set
};

class FakeLoaderRun : public LoaderRun {
public:
    FakeLoaderRun(LoaderScript script, std::string file, UpdateServices::CompleteCallback on_complete,
                  UpdateServices::PercentCallback on_percent);
    ~FakeLoaderRun() override;

    void update() override;
    void wait() override;

private:
    LoaderScript script_;
    std::string file_;
    UpdateServices::CompleteCallback on_complete_;
    UpdateServices::PercentCallback on_percent_;
    std::mutex mutex_;
    std::thread thread_;
};

// The download and the loader, scripted. Every use lands in the view's log
// ("download:<url>", "loader:<port>:<file>") so tests see their order among
// the view calls.
struct FakeServices {
    enum class Download { ok, refused, throws };
    static Bytes recognisable_image(std::size_t size);

    explicit FakeServices(RecordingView& log) : log(log) {}

    UpdateServices services();

    // The images the loader runs were handed, in order.
    std::vector<Bytes> loaded_images() const;

    RecordingView& log;
    Download download = Download::ok;
    // What an ok download gives: the smallest image the boot loader takes
    // (its 32 KiB header and one byte of firmware), made recognisable.
    Bytes image = recognisable_image(32768 + 1);
    std::shared_ptr<Gate> download_gate;  // the download waits here when set; abandoning opens it
    LoaderScript loader;
    std::atomic<int> downloads{0};
    std::atomic<int> loader_runs{0};
    std::atomic<int> abandoned{0};  // calls of abandon_download; a download then throws

private:
    mutable std::mutex loaded_mutex_;
    std::vector<Bytes> loaded_;
};

}  // namespace ovrel::test
