/*
 * Plays the far end of a serial line on the master of a pseudo-terminal, and keeps a slave
 * descriptor to read the host's speed and to fill the host's direction. The constructor does not
 * throw: when the terminal cannot be made, the device is simply left closed. read() and write()
 * use the master and pass through pace(), which holds them back by the time the bytes need on the
 * wire, with one clock for each direction. After close() both descriptors are -1, which the other
 * methods test before they touch them.
 */
#include "tools/pty/pty_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace ovrel::tools {

namespace {
// A speed_t is a code and need not equal the number of baud, hence the table. A speed not listed
// gives 0, which pace() takes as a reason not to wait.
int baud_of(speed_t speed) {
    switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}
}  // namespace

// For a moment 1000 us away this sleeps about 800 us and spins through the last 200; a moment
// already past returns at once.
void wait_precisely_until(std::chrono::steady_clock::time_point moment) {
    using Clock = std::chrono::steady_clock;
    constexpr auto spin = std::chrono::microseconds(200);
    if (moment - Clock::now() > spin) {
        std::this_thread::sleep_until(moment - spin);
    }
    while (Clock::now() < moment) {
    }
}

PtyDevice::PtyDevice() {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. O_CLOEXEC
    // keeps child programs from inheriting the descriptor, which would hold the line up after
    // close().
    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) {
        close();
        return;
    }
    char name[128];
    if (ptsname_r(master_fd_, name, sizeof name) != 0) {
        close();
        return;
    }
    slave_path_ = name;
    slave_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ >= 0) {
        termios tio{};
        tcgetattr(slave_fd_, &tio);
        // Raw mode turns off echo, line buffering and CR/LF translation, any of which would alter
        // binary traffic. Until the host sets a speed of its own, host_baudrate() reports the
        // 115200 set here.
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(slave_fd_, TCSANOW, &tio);
    }
    // The master side must not translate anything either.
    termios mtio{};
    if (tcgetattr(master_fd_, &mtio) == 0) {
        cfmakeraw(&mtio);
        tcsetattr(master_fd_, TCSANOW, &mtio);
    }
}

PtyDevice::~PtyDevice() {
    close();
    for (const auto& link : symlinks_) {
        ::unlink(link.c_str());
    }
}

bool PtyDevice::add_symlink(const std::string& link) {
    if (slave_path_.empty() || ::symlink(slave_path_.c_str(), link.c_str()) != 0) {
        return false;
    }
    // Noted only after symlink() succeeded, and that fails on an existing name, so the destructor
    // does not remove a link somebody else made.
    symlinks_.push_back(link);
    return true;
}

int PtyDevice::host_baudrate() const {
    if (slave_fd_ < 0) {
        return 0;
    }
    termios tio{};
    if (tcgetattr(slave_fd_, &tio) != 0) {
        return 0;
    }
    return baud_of(cfgetospeed(&tio));
}

void PtyDevice::pace(std::size_t byte_count, Clock::time_point seen, Clock::time_point& wire_free) const {
    if (!wire_emulation_ || byte_count == 0) {
        return;
    }
    const int baud = host_baudrate();
    if (baud <= 0) {
        return;
    }
    // Bytes start crossing when seen or when the earlier ones are through, whichever is later. At
    // 9600 baud 12 bytes are 120 bits and take 12.5 ms; 12 more seen meanwhile end 25 ms after the
    // first start.
    const Clock::time_point end =
        std::max(seen, wire_free) +
        std::chrono::nanoseconds(static_cast<long long>(byte_count) * 10 * 1'000'000'000LL / baud);
    wire_free = end;
    wait_precisely_until(end);
}

std::size_t PtyDevice::stop_taking_bytes() {
    if (slave_fd_ < 0) {
        return 0;
    }
    const std::vector<std::uint8_t> filler(1024, 0x00);
    std::size_t filled = 0;
    const int flags = fcntl(slave_fd_, F_GETFL);
    // Without O_NONBLOCK the write that finds no room would block instead of ending the loop. The
    // flag belongs to this open of the slave, so the host's own descriptor keeps its mode.
    fcntl(slave_fd_, F_SETFL, flags | O_NONBLOCK);
    // Large pieces first, then single bytes: the terminal takes a short
    // write for as long as there is any room at all. The kernel moves bytes
    // between its buffers a moment later, which frees room again: fill until
    // a round after a short wait finds none.
    for (int round = 0; round < 50; ++round) {
        std::size_t this_round = 0;
        for (const std::size_t piece : {filler.size(), std::size_t{1}}) {
            for (;;) {
                const ssize_t n = ::write(slave_fd_, filler.data(), piece);
                if (n <= 0) {
                    break;
                }
                this_round += static_cast<std::size_t>(n);
            }
        }
        filled += this_round;
        // The first round cannot end the search, since the kernel may still be moving bytes. At 20
        // ms a round, 50 rounds limit the pauses to a second.
        if (round > 0 && this_round == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fcntl(slave_fd_, F_SETFL, flags);
    return filled;
}

bool PtyDevice::read(std::vector<std::uint8_t>& out, std::chrono::milliseconds wait) {
    if (master_fd_ < 0) {
        return false;
    }
    pollfd pfd{master_fd_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&pfd, 1, static_cast<int>(wait.count()));
    } while (ready < 0 && errno == EINTR);
    // A time-out gives true with nothing appended, so callers must look at `out`. An event without
    // POLLIN, such as a hang-up alone, gives false.
    if (ready <= 0 || (pfd.revents & POLLIN) == 0) {
        return ready == 0;  // nothing within the wait is no failure
    }
    const auto seen = Clock::now();
    std::uint8_t buffer[4096];
    ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
    if (n <= 0) {
        return n == 0 || errno == EAGAIN || errno == EINTR;
    }
    // A real wire delivers the last of these bytes only after they all crossed it.
    pace(static_cast<std::size_t>(n), seen, rx_wire_free_);
    out.insert(out.end(), buffer, buffer + n);
    return true;
}

// One deadline covers all reads. `out` may end up longer than asked, since read() appends whatever
// it got, and on false the bytes that did arrive stay in it. A remainder under 1 ms rounds down to
// 0 and counts as expired.
bool PtyDevice::read_exact(std::vector<std::uint8_t>& out, std::size_t count, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::size_t target = out.size() + count;
    while (out.size() < target) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (!read(out, left)) {
            return false;
        }
    }
    return true;
}

bool PtyDevice::write(std::span<const std::uint8_t> bytes) {
    if (master_fd_ < 0) {
        return false;
    }
    // The wait comes before the bytes are handed over, so the host sees none of them before the
    // last could have crossed.
    pace(bytes.size(), Clock::now(), tx_wire_free_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void PtyDevice::discard_input() {
    if (master_fd_ >= 0) {
        tcflush(master_fd_, TCIFLUSH);
    }
}

void PtyDevice::close() {
    if (master_fd_ >= 0) {
        ::close(master_fd_);
        // The -1 makes a second close() do nothing; the old number may by then belong to another
        // open file.
        master_fd_ = -1;
    }
    if (slave_fd_ >= 0) {
        ::close(slave_fd_);
        slave_fd_ = -1;
    }
}

}  // namespace ovrel::tools
