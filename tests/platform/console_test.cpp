// The password prompt turns echo off; a signal that ends the program there
// (Ctrl+C, a closed terminal, kill) must leave the terminal echoing again.
#include "platform/console.h"
#include "platform/core_dumps.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ovrel::platform {
namespace {

// A child process whose controlling terminal is a fresh pseudo-terminal,
// asking for a password on it.
struct PromptingChild {
    int master = -1;
    pid_t pid = -1;

    PromptingChild() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        char slave_name[128] = {};
        if (::ptsname_r(master, slave_name, sizeof slave_name) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::setsid();
            const int slave = ::open(slave_name, O_RDWR);
            if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(90);
            keep_out_of_core_dumps();  // SIGQUIT would dump a core
            // As a program started from a shell has them: a test run in the
            // background of a shell without job control inherits SIGINT and
            // SIGQUIT ignored, and an ignored signal rightly stays so.
            sigset_t none;
            sigemptyset(&none);
            ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, SIG_DFL);
            read_secret_line("Password: ");
            ::_exit(0);
        }
    }
    ~PromptingChild() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
    }

    // Waits until the prompt has been written to the terminal.
    bool prompted() const {
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.find("Password: ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char bytes[64];
            const ssize_t got = ::read(master, bytes, sizeof bytes);
            if (got > 0) seen.append(bytes, static_cast<std::size_t>(got));
        }
        return seen.find("Password: ") != std::string::npos;
    }

    bool echoing() const {
        termios settings{};
        return ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }
};

TEST(PasswordPrompt, ASignalThatEndsTheProgramLeavesTheTerminalEchoing) {
#if defined(__SANITIZE_THREAD__)
    // The child runs the prompt in a forked copy of this process, without an
    // exec: ThreadSanitizer's own thread may hold the sanitizer's locks at
    // the fork, and the child then waits on them for ever.
    GTEST_SKIP() << "fork without exec under ThreadSanitizer";
#endif
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        PromptingChild child;
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(child.prompted());
        EXPECT_FALSE(child.echoing()) << "echo is off while the password is typed";
        ASSERT_EQ(::kill(child.pid, signal), 0);
        // Bounded: a child that does not end fails the test instead of
        // holding it (the destructor kills it).
        int status = 0;
        pid_t ended = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((ended = ::waitpid(child.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            ::usleep(10000);
        }
        ASSERT_EQ(ended, child.pid) << "the child did not end by the signal";
        child.pid = -1;
        ASSERT_TRUE(WIFSIGNALED(status)) << "ended by the signal, as without a prompt";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(child.echoing());
    }
}

}  // namespace
}  // namespace ovrel::platform
