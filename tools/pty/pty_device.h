#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ovrel::tools {

// Returns at `moment`, to within a few microseconds. A plain sleep wakes up to
// a few hundred microseconds late on a busy machine, several byte times at
// 115200 baud and a good part of a 1 ms adapter timer: this sleeps to just
// short of the moment and spins the rest.
void wait_precisely_until(std::chrono::steady_clock::time_point moment);

// The device side of a pseudo-terminal: what a module (or its boot loader)
// would see at the far end of the programming cable. The host opens
// slave_path() with the real serial port code.
//
// It keeps its own descriptor of the slave open, so that the master does not
// see a hang-up between two opens by the host, and so that it can read the
// speed the host set on the port (the terminal settings live on the slave).
//
// With wire emulation on, every byte takes 10 bit times at the host's current
// speed in each direction, as on a real 8N1 line. Each direction keeps its own
// wire clock: bytes read start crossing when they were first seen (or when the
// wire became free), and the time is waited out to the microsecond, so that
// the emulation itself adds no delay that a real line would not have.
class PtyDevice {
public:
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& slave_path() const { return slave_path_; }

    // Makes `link` a symlink to the slave (as a USB serial adapter would appear
    // under /dev); removed again by the destructor. False when it cannot.
    bool add_symlink(const std::string& link);

    void set_wire_emulation(bool on) { wire_emulation_ = on; }
    bool wire_emulation() const { return wire_emulation_; }

    // Speed the host set on its end, in baud; 0 when unknown.
    int host_baudrate() const;

    // Appends what arrives within `wait` (at least one byte unless the time
    // passes). With wire emulation, returns no earlier than the bytes could
    // have crossed the wire. False when the device is closed.
    bool read(std::vector<std::uint8_t>& out, std::chrono::milliseconds wait);

    // Reads until `count` bytes have been appended or `wait` has passed in all.
    bool read_exact(std::vector<std::uint8_t>& out, std::size_t count, std::chrono::milliseconds wait);

    // Writes bytes to the host, paced by the wire when emulated.
    bool write(std::span<const std::uint8_t> bytes);
    bool write(const std::string& text) {
        return write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // Drops everything the host has sent and not yet read here.
    void discard_input();

    // Plays an adapter that stops taking bytes: fills the pseudo-terminal's
    // host-to-device buffers (through the kept slave descriptor) until they
    // take no more, so that the host's next write finds no room. The caller
    // must not read() until discard_input(). Gives the bytes it took to fill.
    // Takes some tens of milliseconds.
    std::size_t stop_taking_bytes();

    // Pulls the cable: closes the master and the kept slave descriptor, so the
    // host's reads and writes fail from now on.
    void close();
    bool is_open() const { return master_fd_ >= 0; }

private:
    using Clock = std::chrono::steady_clock;
    // Waits until `byte_count` bytes, starting no earlier than `seen`, have
    // crossed the wire whose clock is `wire_free`, and advances that clock.
    void pace(std::size_t byte_count, Clock::time_point seen, Clock::time_point& wire_free) const;

    int master_fd_ = -1;
    int slave_fd_ = -1;
    std::string slave_path_;
    std::vector<std::string> symlinks_;
    bool wire_emulation_ = false;
    Clock::time_point rx_wire_free_{};  // host to device; used by read() only
    Clock::time_point tx_wire_free_{};  // device to host; used by write() only
};

}  // namespace ovrel::tools
