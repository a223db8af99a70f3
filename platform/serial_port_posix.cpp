#include "platform/serial_port.h"

#include "platform/low_latency.h"
#include "platform/output_drain.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

namespace ovrel::platform {

struct SerialPort::Native {
    int fd = -1;
    bool broken = false;                     // a write timed out: the adapter takes no more bytes
    std::optional<int> driver_flags_before;  // to put back on close, when we changed them
};

void SerialPort::NativeDeleter::operator()(Native* native) const { delete native; }

namespace {

#ifdef __linux__
static_assert(low_latency_flag == ASYNC_LOW_LATENCY);

// The flags go through the whole serial_struct: TIOCSSERIAL takes all of it,
// so the rest is written back as the driver gave it.
SerialFlagsAccess driver_flags(int fd) {
    return {[fd](int& flags) {
                serial_struct settings{};
                if (ioctl(fd, TIOCGSERIAL, &settings) != 0) {
                    return false;
                }
                flags = settings.flags;
                return true;
            },
            [fd](int flags) {
                serial_struct settings{};
                if (ioctl(fd, TIOCGSERIAL, &settings) != 0) {
                    return false;
                }
                settings.flags = flags;
                return ioctl(fd, TIOCSSERIAL, &settings) == 0;
            }};
}
#endif

bool speed_constant(int baudrate, speed_t& out) {
    switch (baudrate) {
    case 1200: out = B1200; return true;
    case 2400: out = B2400; return true;
    case 4800: out = B4800; return true;
    case 9600: out = B9600; return true;
    case 19200: out = B19200; return true;
    case 38400: out = B38400; return true;
    case 57600: out = B57600; return true;
    case 115200: out = B115200; return true;
    case 230400: out = B230400; return true;
    case 460800: out = B460800; return true;
    case 921600: out = B921600; return true;
    default: return false;
    }
}

// Raw 8N1 without flow control. Reads are driven by poll(), so VMIN/VTIME stay 0.
bool configure(int fd, int baudrate) {
    speed_t speed;
    if (!speed_constant(baudrate, speed)) {
        return false;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

OpenError classify(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return OpenError::not_found;
    case EBUSY:
    case EWOULDBLOCK: return OpenError::in_use;
    case EACCES:
    case EPERM: return OpenError::no_permission;
    default: return OpenError::other;
    }
}

// The name of the group `gid`; nothing when the system knows none.
std::optional<std::string> group_name(gid_t gid) {
    const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        group entry{};
        group* found = nullptr;
        const int err = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE && buffer.size() < (1U << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err != 0 || found == nullptr || found->gr_name == nullptr) return std::nullopt;
        return std::string(found->gr_name);
    }
}

// Whether this process already has `gid` among its groups. A group joined
// since the login is not among them until the next login.
bool in_group(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The way to the rights: the group that may read and write the port, when
// this user is not in it yet; otherwise the port's own rights are the cause.
// For the port's owner only the owner's rights count, whatever its group.
std::string no_rights_text(const std::string& name) {
    const std::string refused = "No permission to open " + name;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        return refused + "; add your user to the group that owns the port (often 'dialout').";
    }
    const bool group_may = (st.st_mode & S_IRGRP) != 0 && (st.st_mode & S_IWGRP) != 0;
    const std::optional<std::string> group = group_name(st.st_gid);
    if (group_may && group && st.st_uid != ::geteuid() && !in_group(st.st_gid)) {
        return refused + "; add your user to the group '" + *group + "' (sudo usermod -aG " + *group +
               " $USER), then log out and in again.";
    }
    return refused + "; its rights give this user no access (see ls -l " + name + ").";
}

}  // namespace

std::string open_failure_text(OpenError error, const std::string& name) {
    if (name.empty()) return "No port chosen.";
    switch (error) {
    case OpenError::not_found: return "Port " + name + " is not present; check the programming cable.";
    case OpenError::in_use: return "Port " + name + " is in use by another program; close it and try again.";
    case OpenError::no_permission: return no_rights_text(name);
    case OpenError::bad_settings: return "Port " + name + " refused 8N1 at the requested speed.";
    default: return "Port " + name + " could not be opened.";
    }
}

SerialPort::OpenResult SerialPort::open(const std::string& name, int baudrate, std::chrono::milliseconds read_timeout) {
    OpenResult result;
    if (name.empty() || name.find('\0') != std::string::npos) {
        result.error = OpenError::not_found;
        result.message = name.empty() ? open_failure_text(result.error, name) : "Not a port name.";
        return result;
    }
    // O_NONBLOCK so that open does not wait for a carrier; cleared below.
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = classify(errno);
        result.message = open_failure_text(result.error, name);
        return result;
    }
    // Exclusive use: a second open of the same port, by us or by another
    // program that also locks, fails instead of stealing half the replies.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        result.error = OpenError::in_use;
        result.message = open_failure_text(result.error, name);
        return result;
    }
    ioctl(fd, TIOCEXCL);
    if (!configure(fd, baudrate)) {
        ::close(fd);
        result.error = OpenError::bad_settings;
        result.message = open_failure_text(result.error, name);
        return result;
    }
    // The descriptor stays non-blocking: reads only read what poll() or
    // FIONREAD found waiting, and writes wait in poll() with a time limit, so
    // an adapter that stops taking bytes cannot hold a write for ever.
    // What arrived before the open (a module's start-up text, the end of an
    // earlier session) would be read as the start of the first reply.
    tcflush(fd, TCIFLUSH);

    NativePtr native(new Native());
    native->fd = fd;
#ifdef __linux__
    // A USB adapter otherwise holds every short reply (a loader's 3-byte
    // acknowledgement) until its latency timer next runs out, up to 16 ms
    // by default: about a third more time per firmware frame at 115200 baud.
    // Ports that do not support it are used as they are, silently.
    native->driver_flags_before = ask_low_latency(driver_flags(fd));
#endif
    result.port.reset(new SerialPort(name, baudrate, read_timeout, std::move(native)));
    return result;
}

bool SerialPort::is_open() const { return native_->fd >= 0; }

ReadStatus SerialPort::read_waiting_or_one(Bytes& out) {
    const int fd = native_->fd;
    if (fd < 0 || native_->broken) {
        return ReadStatus::port_error;
    }
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) {
        return ReadStatus::port_error;
    }
    std::size_t wanted = 1;
    if (waiting > 0) {
        wanted = static_cast<std::size_t>(waiting);
    } else {
        pollfd pfd{fd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&pfd, 1, static_cast<int>(read_timeout_.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) {
            return ReadStatus::port_error;
        }
        if (ready == 0) {
            return ReadStatus::nothing;
        }
        if ((pfd.revents & POLLIN) == 0) {
            return ReadStatus::port_error;  // hang-up or error without data
        }
    }
    const std::size_t old_size = out.size();
    out.resize(old_size + wanted);
    ssize_t n;
    do {
        n = ::read(fd, out.data() + old_size, wanted);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Announced but gone (another reader of the terminal): nothing came.
        out.resize(old_size);
        return ReadStatus::nothing;
    }
    if (n <= 0) {
        out.resize(old_size);
        return ReadStatus::port_error;
    }
    out.resize(old_size + static_cast<std::size_t>(n));
    return ReadStatus::data;
}

bool SerialPort::write(std::span<const std::uint8_t> bytes) {
    const int fd = native_->fd;
    if (fd < 0 || native_->broken) {
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + write_time_limit(bytes.size(), baudrate_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        // The driver's buffer is full: wait for room, but not past the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            native_->broken = true;
            return false;
        }
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && (pfd.revents & POLLOUT) == 0) {
            return false;  // hang-up or error: the cable is gone
        }
    }
    return true;
}

bool SerialPort::set_baudrate(int baudrate) {
    if (native_->fd < 0 || !configure(native_->fd, baudrate)) {
        return false;
    }
    baudrate_ = baudrate;
    return true;
}

namespace {

// The bytes in the driver's output queue; nothing when it cannot tell.
std::optional<std::size_t> queued_output(int fd) {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
    return static_cast<std::size_t>(queued);
}

}  // namespace

void SerialPort::close() {
    if (native_->fd >= 0) {
        // The exclusive flag belongs to the terminal, not to this descriptor:
        // it would outlive us while anything else keeps the terminal open
        // (a pseudo-terminal's other end does), locking out the next open.
        ioctl(native_->fd, TIOCNXCL);
        // Closing a terminal waits for its queued output to drain (up to
        // half a minute on USB serial drivers), and an adapter that stopped
        // transmitting never drains. What still leaves goes first (a
        // disconnect command just written is the module's); only what no
        // longer moves, or what a write that timed out left, is discarded.
        // A queue the driver reports empty is left alone: bytes on their way
        // to a pseudo-terminal's far end are not counted in it, and a
        // discard would drop them.
        const int fd = native_->fd;
        const bool drained =
            !native_->broken && wait_for_output_to_drain([fd] { return queued_output(fd); }, real_sleeper());
        if (!drained) tcflush(fd, TCOFLUSH);
#ifdef __linux__
        // The driver's flags outlive the descriptor; the next program to
        // open the port gets them as they were before us.
        if (native_->driver_flags_before) {
            driver_flags(native_->fd).write(*native_->driver_flags_before);
            native_->driver_flags_before.reset();
        }
#endif
        ::close(native_->fd);  // also drops the flock
        native_->fd = -1;
    }
}

}  // namespace ovrel::platform
