#include "platform/console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>

namespace ovrel::platform {

namespace {

// The terminal's settings from before the prompt, for the signal handler:
// a signal that ends the program while echo is off would otherwise leave the
// installer's terminal silent. One prompt at a time.
volatile sig_atomic_t restore_fd = -1;
volatile sig_atomic_t signalled = 0;
termios restore_settings{};

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction earlier_actions[std::size(ending_signals)];
bool handled[std::size(ending_signals)];

void put_terminal_back_and_go_on(int signal) {
    if (restore_fd >= 0) ::tcsetattr(restore_fd, TCSAFLUSH, &restore_settings);
    signalled = 1;
    // What the program did with the signal before the prompt, it does now:
    // the default ends it once this handler returns.
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        if (ending_signals[i] == signal) ::sigaction(signal, &earlier_actions[i], nullptr);
    }
    ::raise(signal);
}

// The controlling terminal, echo off while the object lives, and put back
// by the signals that end a program as well.
class QuietTerminal {
public:
    QuietTerminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
        restore_settings = saved_;
        restore_fd = fd_;
        quiet_ = go_quiet();
    }
    ~QuietTerminal() {
        restore_fd = -1;
        if (quiet_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        put_handlers_back();
        if (fd_ >= 0) ::close(fd_);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

    bool usable() const { return quiet_; }
    int fd() const { return fd_; }

    // A signal whose earlier handler let the program go on has put the
    // terminal back: echo goes off again for the rest of the line.
    void quiet_again_if_signalled() {
        if (!signalled) return;
        put_handlers_back();
        go_quiet();
    }

private:
    bool go_quiet() {
        signalled = 0;
        struct sigaction handler {};
        handler.sa_handler = put_terminal_back_and_go_on;
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
            struct sigaction earlier {};
            ::sigaction(ending_signals[i], nullptr, &earlier);
            // A signal the program ignores (nohup) stays ignored.
            handled[i] = earlier.sa_handler != SIG_IGN;
            if (handled[i]) ::sigaction(ending_signals[i], &handler, &earlier_actions[i]);
        }
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        return ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }

    void put_handlers_back() {
        for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
            if (handled[i]) ::sigaction(ending_signals[i], &earlier_actions[i], nullptr);
            handled[i] = false;
        }
    }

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
        terminal.quiet_again_if_signalled();
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0 || c == '\n') break;  // end of input ends the line too
        if (c != '\r') line.push_back(c);
    }
    return line;
}

}  // namespace ovrel::platform
