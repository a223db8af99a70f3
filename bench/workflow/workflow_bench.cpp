// How much the device state machine costs on top of its prescribed pauses:
//   1. the time from Connect to the first idle pass against a promptly
//      answering virtual module, with a sleeper that only adds up the pauses
//      asked for (so the figure is the work and the link traffic alone),
//      averaged over several runs;
//   2. the processor time the whole process uses while a run sits connected
//      and idle with the production sleeper (the machine's 0.1 s passes, the
//      link's keep-alive polls and the in-process virtual module together),
//      and how many view calls the waiting passes made meanwhile.
//
// Results on standard output, details and diagnostic lines on standard error.
// Usage: workflow_bench [--runs N] [--idle-seconds S]   (defaults 10 and 60;
// S = 0 skips the idle measurement)
#include "app/workflow/update_machine.h"
#include "tools/virtual_module/virtual_module.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The results go to the original standard output; everything else the
// program writes there (the state dumps and the link's diagnostic lines) is
// sent to standard error with the details.
FILE* results = stdout;

// Adds up the pauses asked for and returns at once, until real() is called;
// from then on it sleeps, so that the waiting passes do not spin.
class TallySleeper : public ovrel::Sleeper {
public:
    using ovrel::Sleeper::sleep_for;
    void sleep_for(std::chrono::duration<double> seconds, std::stop_token) override {
        {
            std::lock_guard lock(mutex_);
            if (!real_) {
                total_ += seconds.count();
                return;
            }
        }
        std::this_thread::sleep_for(seconds);
    }
    // The total so far; later pauses really sleep and are not counted.
    double real() {
        std::lock_guard lock(mutex_);
        real_ = true;
        return total_;
    }

private:
    std::mutex mutex_;
    double total_ = 0;
    bool real_ = false;
};

// Counts the calls and reports the first "Connected" (on the state thread,
// before the first idle pause).
class BenchView : public ovrel::UpdateView {
public:
    explicit BenchView(TallySleeper* sleeper = nullptr) : sleeper_(sleeper) {}

    void SetStatusText(const std::string& text) override {
        count();
        if (text == "Connected") {
            const double pauses = sleeper_ ? sleeper_->real() : 0;
            std::lock_guard lock(mutex_);
            if (!connected_) {
                connected_at_ = Clock::now();
                pauses_ = pauses;
            }
            connected_ = true;
            changed_.notify_all();
        }
    }
    void setGauge(int) override { count(); }
    void enableConnect(bool) override { count(); }
    void enableSave(bool) override { count(); }
    void enableUpdate(bool) override { count(); }
    void showModuleFirmware(const std::string&) override { count(); }
    void updateValues(const ovrel::monitor_settings&, const ovrel::network_settings&) override { count(); }
    void checkDhcp() override { count(); }
    void checkMonEnabled() override { count(); }
    void offerRestore(const ovrel::Snapshot&, const std::vector<std::string>&) override { count(); }
    void showMessage(const std::string& text) override {
        count();
        std::fprintf(stderr, "unexpected message: %s", text.c_str());
    }

    bool wait_connected(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return connected_; });
    }
    long calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    Clock::time_point connected_at() const {
        std::lock_guard lock(mutex_);
        return connected_at_;
    }
    double pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

private:
    void count() {
        std::lock_guard lock(mutex_);
        ++calls_;
    }
    TallySleeper* sleeper_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;
    Clock::time_point connected_at_;
    double pauses_ = 0;
    long calls_ = 0;
};

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool connect_to_idle_overhead(int runs) {
    std::vector<double> ms;
    double pauses = 0;
    for (int i = 0; i < runs; ++i) {
        ovrel::tools::VirtualModule module;
        TallySleeper sleeper;
        BenchView view(&sleeper);
        ovrel::UpdateMachine machine(view, {}, sleeper);
        machine.set_port(module.port_path());
        const auto start = Clock::now();
        machine.OnConnect();
        if (!view.wait_connected(30s)) {
            std::fprintf(stderr, "run %d did not reach idle\n", i);
            return false;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(view.connected_at() - start).count());
        pauses = view.pauses();
        machine.close();
    }
    double sum = 0, lo = ms.front(), hi = ms.front();
    for (double v : ms) {
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    std::fprintf(results, "workflow connect-to-idle overhead ms: %.2f\n", sum / static_cast<double>(ms.size()));
    std::fflush(results);
    std::fprintf(stderr, "connect-to-idle: %d runs, min %.2f ms, max %.2f ms, pauses left out per run %.1f s\n", runs,
                 lo, hi, pauses);
    return true;
}

bool idle_cpu(int seconds) {
    ovrel::tools::VirtualModule module;
    BenchView view;
    ovrel::UpdateMachine machine(view, {}, ovrel::real_sleeper());
    machine.set_port(module.port_path());
    machine.OnConnect();
    if (!view.wait_connected(30s)) {
        std::fprintf(stderr, "did not reach idle\n");
        return false;
    }
    std::this_thread::sleep_for(200ms);  // past the first idle pass
    const long calls_before = view.calls();
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_before;
    const long calls = view.calls() - calls_before;
    const bool still_idle = machine.isIdle();
    machine.close();

    std::fprintf(results, "workflow idle cpu percent (%d s): %.3f\n", seconds, 100.0 * cpu / wall);
    std::fprintf(results, "workflow idle view calls (%d s): %ld\n", seconds, calls);
    std::fflush(results);
    if (!still_idle) std::fprintf(stderr, "the run left idle during the measurement\n");
    return still_idle;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    int idle_seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--idle-seconds" && i + 1 < argc) {
            idle_seconds = std::max(0, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--idle-seconds S]\n", argv[0]);
            return 2;
        }
    }
    std::fflush(stdout);
    const int results_fd = ::dup(STDOUT_FILENO);
    if (results_fd >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
        if (FILE* f = ::fdopen(results_fd, "w")) results = f;
    }

    // The machine deletes the image file in the working directory while idle.
    const auto dir = std::filesystem::temp_directory_path() / ("ovrel-workflow-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);

    bool ok = connect_to_idle_overhead(runs);
    if (ok && idle_seconds > 0) ok = idle_cpu(idle_seconds);

    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(dir, ignored);
    return ok ? 0 : 1;
}
