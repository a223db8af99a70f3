#include "platform/console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace ovrel::platform {

namespace {

// The controlling terminal, echo off while the object lives.
class QuietTerminal {
public:
    QuietTerminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        quiet_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~QuietTerminal() {
        if (quiet_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        if (fd_ >= 0) ::close(fd_);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    bool usable() const { return quiet_; }
    int fd() const { return fd_; }

private:
    int fd_;
    termios saved_{};
    bool quiet_ = false;
};

}  // namespace

bool is_terminal(ConsoleStream stream) {
    return ::isatty(stream == ConsoleStream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::optional<std::string> read_secret_line(const std::string& prompt) {
    QuietTerminal terminal;
    if (!terminal.usable()) return std::nullopt;
    if (::write(terminal.fd(), prompt.data(), prompt.size()) < 0) return std::nullopt;
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(terminal.fd(), &c, 1);
        if (got < 0) return std::nullopt;
        if (got == 0 || c == '\n') break;  // end of input ends the line too
        if (c != '\r') line.push_back(c);
    }
    return line;
}

}  // namespace ovrel::platform
