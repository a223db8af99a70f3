// ovrel_port_probe            lists the serial ports present
// ovrel_port_probe PORT       opens PORT at 115200 baud (8N1, 2 s read time-out),
//                             checks that a second open is refused, writes
//                             "probe 115200\r\n" and shows what comes back
//                             until the line is quiet for 2 s, does the same
//                             at 9600 baud, then checks that a closed port
//                             refuses writes and reads.
// Exit status 0 when every step behaved, 1 otherwise.

#include "platform/port_list.h"
#include "platform/serial_port.h"

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

using namespace ovrel::platform;

namespace {

constexpr std::chrono::milliseconds kReadTimeout{2000};

// Wine opens a COM port a second time whatever the share mode, where the
// serial drivers of Windows refuse; under wine that step only informs.
bool under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

int list() {
    const auto ports = list_ports();
    std::printf("%zu port(s)\n", ports.size());
    for (const auto& port : ports) {
        std::printf("%s | %s | %s\n", port.device.c_str(), port.description.c_str(), port.hardware_id.c_str());
    }
    return 0;
}

void show(const Bytes& bytes) {
    std::printf("read %zu byte(s):", bytes.size());
    for (const auto b : bytes) {
        std::printf(" %02X", b);
    }
    std::printf("  |");
    for (const auto b : bytes) {
        std::putchar(std::isprint(b) ? b : '.');
    }
    std::printf("|\n");
}

// Writes one greeting and shows every chunk until a read finds nothing (or a
// device that never stops sending has sent 64 KiB).
bool talk(SerialPort& port) {
    const std::string greeting = "probe " + std::to_string(port.baudrate()) + "\r\n";
    const bool written = port.write(greeting);
    std::printf("write at %d: %s\n", port.baudrate(), written ? "ok" : "FAILED");
    std::size_t total = 0;
    for (;;) {
        Bytes chunk;
        const ReadStatus status = port.read_waiting_or_one(chunk);
        if (status == ReadStatus::data) {
            show(chunk);
            total += chunk.size();
            if (total > 64 * 1024) {
                std::printf("read: still sending after 64 KiB, stopped listening\n");
                return written;
            }
        } else {
            std::printf("read: %s\n", status == ReadStatus::nothing ? "quiet for 2 s" : "PORT ERROR");
            return written && status == ReadStatus::nothing;
        }
    }
}

int probe(const std::string& name) {
    auto opened = SerialPort::open(name, 115200, kReadTimeout);
    if (!opened.port) {
        std::printf("open %s: %s: %s\n", name.c_str(), to_string(opened.error), opened.message.c_str());
        return 1;
    }
    SerialPort& port = *opened.port;
    std::printf("open %s: ok\n", name.c_str());
    auto second = SerialPort::open(name, 115200, kReadTimeout);
    const bool exclusive = !second.port && second.error == OpenError::in_use;
    second.port.reset();
    std::printf("second open refused as in use: %s\n",
                exclusive ? "ok" : (under_wine() ? "no (wine does not refuse it)" : "FAILED"));
    if (!second.message.empty()) {
        std::printf("  %s\n", second.message.c_str());
    }
    // The steps go on after a failure, so that one run shows them all; only
    // talking at a speed the port refused is skipped.
    bool ok = exclusive || under_wine();
    ok = talk(port) && ok;
    const bool switched = port.set_baudrate(9600);
    std::printf("set 9600 baud: %s\n", switched ? "ok" : "FAILED");
    ok = switched && talk(port) && ok;

    port.close();
    port.close();  // closing twice must do nothing
    Bytes none;
    const bool refused = !port.is_open() && !port.write(std::string("x")) &&
                         port.read_waiting_or_one(none) == ReadStatus::port_error && !port.set_baudrate(115200);
    std::printf("closed port refuses use: %s\n", refused ? "ok" : "FAILED");
    ok = ok && refused;
    std::printf("%s\n", ok ? "probe passed" : "probe FAILED");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        return list();
    }
    if (argc == 2) {
        return probe(argv[1]);
    }
    std::fprintf(stderr, "usage: %s [PORT]\n", argv[0]);
    return 2;
}
