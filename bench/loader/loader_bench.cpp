// Efficiency of a firmware transfer: a 256 KiB image through serial_updater
// to the virtual boot loader over a pseudo-terminal with wire emulation, so
// every byte takes its 10 bit times. Efficiency is the payload rate over the
// wire's byte rate (baud / 10); the protocol itself allows about 0.96 (262
// bytes out and 3 back for 256 payload bytes), so what falls short of that is
// our own time per frame.
//
// Prints `loader efficiency <baud>: <fraction>` for 57600 and 115200 baud on
// standard output, then `loader efficiency 115200 adapter <n>ms: <fraction>`
// for the same transfer through a USB serial adapter whose latency timer of
// n ms (16, the common default, and 1) holds each short reply until it next
// runs out; details go to standard error. The loader's diagnostic lines are
// kept off standard output while the transfers run.
//
// Every transfer is run several times, the runs taking turns, and each line
// gives the median: the machine's load drifts over the minutes a run takes,
// and one transfer alone can land in a slow stretch that its neighbour in the
// comparison misses.
//
// Options: --adapter-latency MS (instead of 16 and 1; 0 for none),
// --adapter-packet N (the adapter's packet size, default 64) and --rounds N
// (how many times each transfer runs, default 3).
#include "loader/serial_update.h"
#include "tools/virtual_loader/virtual_loader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Measured {
    bool ok = false;
    std::size_t payload = 0;
    double seconds = 0;
};

std::string make_image(const std::filesystem::path& path, std::size_t firmware) {
    std::mt19937 random(1);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < 32768 + firmware; ++i) {
        out.put(static_cast<char>(random() & 0xFF));
    }
    return path.string();
}

Measured transfer(const std::string& image, std::uint8_t version_byte, const ovrel::tools::UsbAdapter& adapter) {
    ovrel::tools::PtyDevice device;
    ovrel::tools::VirtualLoaderConfig config;
    config.image_path = image;
    config.version_byte = version_byte;
    config.wire_emulation = true;
    config.adapter = adapter;
    ovrel::tools::VirtualLoader loader(config);
    ovrel::tools::VirtualLoaderReport report;
    std::thread serving([&] { report = loader.serve(device); });

    // Timed from the progress report before the first block to the outcome:
    // the handshake at 9600 baud is not part of the transfer rate.
    std::optional<Clock::time_point> first_block;
    Clock::time_point done;
    ovrel::serialResponse outcome = ovrel::serialResponse::fail;
    {
        std::ifstream in(image, std::ios::binary);
        ovrel::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ovrel::serial_updater updater(
            device.slave_path(), image, std::move(bytes), false,
            [&](const std::string&, ovrel::serialResponse status) {
                done = Clock::now();
                outcome = status;
            },
            [&](int) {
                if (!first_block) {
                    first_block = Clock::now();
                }
            });
        updater.update();
        updater.wait();
    }
    loader.request_stop();
    serving.join();

    Measured m;
    m.ok = outcome == ovrel::serialResponse::ok && report.transfer_ok() && first_block;
    if (!m.ok) {
        std::fprintf(stderr, "loader bench: transfer failed (%s)\n%s", ovrel::to_string(outcome),
                     report.summary().c_str());
        return m;
    }
    for (const auto& frame : report.data_frames) {
        m.payload += frame.size();
    }
    m.seconds = std::chrono::duration<double>(done - *first_block).count();
    return m;
}

// The best this pseudo-terminal allows right now: frames of 262 bytes
// answered at once with 3, with the same wire emulation and no loader code on
// either side. What the transfer falls short of this is our own time; the rest
// is the pseudo-terminal's delivery and the machine's scheduling.
double floor_efficiency(int baud) {
    ovrel::tools::PtyDevice device;
    auto port = ovrel::platform::SerialPort::open(device.slave_path(), baud, std::chrono::milliseconds(2000)).port;
    if (!port) {
        return 0;
    }
    device.set_wire_emulation(true);
    constexpr int rounds = 200;
    std::thread echo([&] {
        for (int i = 0; i < rounds; ++i) {
            std::vector<std::uint8_t> got;
            if (!device.read_exact(got, 262, std::chrono::milliseconds(2000))) {
                return;
            }
            device.write(std::vector<std::uint8_t>{0x10, 0x06, 0x00});
        }
    });
    const std::vector<std::uint8_t> frame(262, 0x41);
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        port->write(frame);
        ovrel::loader::DleAckParser ack;
        if (ovrel::loader::wait_for_reply(*port, ack, 1.0).result != ovrel::serialResponse::ok) {
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    echo.join();
    return 256.0 * rounds / seconds / (baud / 10.0);
}

// A whole number from `text`, or -1 when it is not one.
long whole_number(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && value >= 0 ? value : -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> latencies_ms{16, 1};
    long packet = ovrel::tools::UsbAdapter{}.packet;
    long rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const long value = i + 1 < argc ? whole_number(argv[i + 1]) : -1;
        if (arg == "--adapter-latency" && value >= 0) {
            latencies_ms = value == 0 ? std::vector<long>{} : std::vector<long>{value};
        } else if (arg == "--adapter-packet" && value > 0) {
            packet = value;
        } else if (arg == "--rounds" && value > 0) {
            rounds = value;
        } else {
            std::fprintf(stderr, "usage: loader_bench [--adapter-latency MS] [--adapter-packet N] [--rounds N]\n");
            return 2;
        }
        ++i;
    }

    const auto dir = std::filesystem::temp_directory_path() / ("loader-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string image = make_image(dir / "dta.qv", 256 * 1024);

    struct Run {
        std::string label;
        int baud;
        std::uint8_t version_byte;  // a loader that is updated at that speed
        ovrel::tools::UsbAdapter adapter;
        std::vector<Measured> measured;
    };
    std::vector<Run> runs{{"57600", 57600, 0xB4, {}, {}}, {"115200", 115200, 0xB6, {}, {}}};
    for (const long ms : latencies_ms) {
        ovrel::tools::UsbAdapter adapter{std::chrono::milliseconds(ms), static_cast<std::size_t>(packet)};
        runs.push_back({"115200 adapter " + std::to_string(ms) + "ms", 115200, 0xB6, adapter, {}});
    }
    // The adapter runs are compared with the plain run at the same speed, and
    // the machine's load drifts over minutes: the shortest latency, the one
    // closest to the plain figure, runs right after it.
    std::vector<Run*> order;
    order.reserve(runs.size());
    for (auto& run : runs) {
        order.push_back(&run);
    }
    std::stable_sort(order.begin(), order.end(), [](const Run* a, const Run* b) {
        return a->baud != b->baud ? a->baud < b->baud : a->adapter.latency < b->adapter.latency;
    });

    std::fflush(stdout);
    const int saved_stdout = ::dup(STDOUT_FILENO);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    for (long round = 0; round < rounds; ++round) {
        for (Run* run_in_order : order) {
            Run& run = *run_in_order;
            ::dup2(null_fd, STDOUT_FILENO);
            run.measured.push_back(transfer(image, run.version_byte, run.adapter));
            std::fflush(stdout);
            ::dup2(saved_stdout, STDOUT_FILENO);
        }
    }
    ::close(null_fd);
    ::close(saved_stdout);
    std::filesystem::remove_all(dir);

    int status = 0;
    for (const auto& run : runs) {
        std::vector<double> efficiencies;
        for (const Measured& m : run.measured) {
            if (!m.ok) {
                status = 1;
                continue;
            }
            const double bytes_per_s = static_cast<double>(m.payload) / m.seconds;
            efficiencies.push_back(bytes_per_s / (run.baud / 10.0));
            std::fprintf(stderr, "loader bench: %s: %zu payload bytes in %.3f s, %.1f bytes/s, %.4f\n",
                         run.label.c_str(), m.payload, m.seconds, bytes_per_s, efficiencies.back());
        }
        if (efficiencies.size() != run.measured.size()) {
            continue;  // a failed transfer: no figure rather than one of the others alone
        }
        if (!run.adapter.on()) {
            std::fprintf(stderr, "loader bench: %s: bare pseudo-terminal ping-pong at this speed: %.4f\n",
                         run.label.c_str(), floor_efficiency(run.baud));
        }
        std::sort(efficiencies.begin(), efficiencies.end());
        const std::size_t n = efficiencies.size();
        const double median = n % 2 ? efficiencies[n / 2] : (efficiencies[n / 2 - 1] + efficiencies[n / 2]) / 2;
        std::printf("loader efficiency %s: %.4f\n", run.label.c_str(), median);
        std::fflush(stdout);
    }
    return status;
}
