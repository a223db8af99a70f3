#include "platform/port_list.h"
#include "ovrel/build_settings.h"
#include "tools/pty/pty_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using ovrel::platform::PseudoTerminals;

// A free /dev/ttyACM<N> name for the test's symlink, or empty when /dev is not
// writable (an ordinary user outside CI).
std::string free_acm_name() {
    if (access("/dev", W_OK) != 0) {
        return {};
    }
    for (int n = 90; n < 200; ++n) {
        std::string name = "/dev/ttyACM" + std::to_string(n);
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec))) {
            return name;
        }
    }
    return {};
}
}  // namespace

// Listed by its name even where pseudo-terminals are left out: what counts is
// the name a USB adapter's port has, not what is behind it.
TEST(PortList, ShowsAPseudoTerminalLinkedAsAUsbAdapterWithUnknownFieldsAsNa) {
    const std::string link = free_acm_name();
    if (link.empty()) {
        GTEST_SKIP() << "needs write access to /dev to make a port visible";
    }
    {
        ovrel::tools::PtyDevice device;
        ASSERT_TRUE(device.add_symlink(link));
        const auto ports = ovrel::platform::list_ports_with(PseudoTerminals::left_out);
        const auto it = std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.device == link; });
        ASSERT_NE(it, ports.end());
        EXPECT_EQ(it->description, "n/a");
        EXPECT_EQ(it->hardware_id, "n/a");
    }
    const auto after = ovrel::platform::list_ports_with(PseudoTerminals::left_out);
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const auto& p) { return p.device == link; }))
        << "a port that went away must not be listed";
}

namespace {

std::optional<ovrel::platform::PortInfo> listed(const std::string& device,
                                                PseudoTerminals pseudo_terminals = PseudoTerminals::listed) {
    for (const auto& port : ovrel::platform::list_ports_with(pseudo_terminals)) {
        if (port.device == device) {
            return port;
        }
    }
    return std::nullopt;
}

// A child process that takes a pseudo-terminal as its controlling terminal,
// as a shell does with the terminal it runs on. Its command name holds blanks
// and parentheses, which the kernel shows unescaped in /proc/<pid>/stat.
class SessionOnTerminal {
public:
    explicit SessionOnTerminal(const std::string& terminal) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls from here on.
            close(ready[0]);
            setsid();
            prctl(PR_SET_NAME, "sh) (x 1 2", 0, 0, 0);
            const int fd = open(terminal.c_str(), O_RDWR);  // the session's first terminal: its controlling one
            if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) {
                _exit(1);
            }
            const char ok = 1;
            if (write(ready[1], &ok, 1) != 1) {
                _exit(1);
            }
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char ok = 0;
        started_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~SessionOnTerminal() { end(); }
    SessionOnTerminal(const SessionOnTerminal&) = delete;
    SessionOnTerminal& operator=(const SessionOnTerminal&) = delete;

    bool started() const { return started_; }
    void end() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

}  // namespace

// Virtual serial ports (the virtual module, socat, simulators) are
// pseudo-terminals; an ordinary user cannot link them under /dev, so the
// list shows them as they are.
TEST(PortList, ShowsAFreePseudoTerminalOfTheUserAndDropsItWhenItGoes) {
    std::string path;
    {
        ovrel::tools::PtyDevice device;
        path = device.slave_path();
        ASSERT_FALSE(path.empty());
        const auto port = listed(path);
        ASSERT_TRUE(port.has_value()) << path << " is not listed";
        EXPECT_EQ(port->description, "Pseudo-terminal");
        EXPECT_EQ(port->hardware_id, "n/a");
    }
    EXPECT_FALSE(listed(path).has_value()) << "a pseudo-terminal that went away must not be listed";
}

// The demo and the test builds offer the virtual module's pseudo-terminal; a
// product build, on an installer's machine, offers real ports only.
TEST(PortList, ListsAFreePseudoTerminalOnlyWhereAskedTo) {
    ovrel::tools::PtyDevice device;
    ASSERT_FALSE(device.slave_path().empty());
    const struct {
        PseudoTerminals pseudo_terminals;
        bool shown;
    } cases[] = {{PseudoTerminals::listed, true}, {PseudoTerminals::left_out, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(listed(device.slave_path(), c.pseudo_terminals).has_value(), c.shown)
            << "with pseudo-terminals " << (c.pseudo_terminals == PseudoTerminals::listed ? "listed" : "left out");
    }
}

TEST(PortList, TheBuildSettingChoosesWhetherThePortListShowsPseudoTerminals) {
    ovrel::tools::PtyDevice device;
    ASSERT_FALSE(device.slave_path().empty());
    const auto ports = ovrel::platform::list_ports();
    const bool shown =
        std::any_of(ports.begin(), ports.end(), [&](const auto& p) { return p.device == device.slave_path(); });
    EXPECT_EQ(shown, ovrel::build_settings::list_pseudo_terminals);
}

TEST(PortList, LeavesOutAPseudoTerminalThatIsAControllingTerminal) {
    ovrel::tools::PtyDevice device;
    ASSERT_FALSE(device.slave_path().empty());
    SessionOnTerminal shell(device.slave_path());
    ASSERT_TRUE(shell.started());
    EXPECT_FALSE(listed(device.slave_path()).has_value()) << "a terminal that a session runs on is no serial port";
    shell.end();
    EXPECT_TRUE(listed(device.slave_path()).has_value()) << "free again once the session has ended";
}

TEST(PortList, LeavesOutTheTestsOwnControllingTerminal) {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        GTEST_SKIP() << "this test process has no controlling terminal";
    }
    struct stat own {};
    ASSERT_EQ(fstat(fd, &own), 0);
    close(fd);
    for (const auto& port : ovrel::platform::list_ports_with(PseudoTerminals::listed)) {
        struct stat st {};
        if (stat(port.device.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
            EXPECT_NE(st.st_rdev, own.st_rdev) << port.device << " is this process's controlling terminal";
        }
    }
}

TEST(PortList, LeavesOutAPseudoTerminalOfAnotherUser) {
    ovrel::tools::PtyDevice device;
    ASSERT_FALSE(device.slave_path().empty());
    if (chown(device.slave_path().c_str(), geteuid() == 65534 ? 65533 : 65534, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "needs the right to give a pseudo-terminal away";
    }
    EXPECT_FALSE(listed(device.slave_path()).has_value());
}
