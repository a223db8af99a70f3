#include "platform/port_list.h"
#include "ovrel/build_settings.h"
#include "platform/port_choice.h"
#include "tools/pty/pty_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using ovrel::platform::PseudoTerminals;

// Links `device` as the first free /dev/ttyACM<N> and gives that name, or
// empty when /dev is not writable (an ordinary user outside CI). Making the
// link is what claims the name: a name seen free may be taken by another
// test run before the link is made.
std::string link_as_free_acm(ovrel::tools::PtyDevice& device) {
    if (access("/dev", W_OK) != 0) {
        return {};
    }
    for (int n = 90; n < 200; ++n) {
        std::string name = "/dev/ttyACM" + std::to_string(n);
        if (device.add_symlink(name)) {
            return name;
        }
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

// Whether a port that went away is still listed. Pseudo-terminal numbers and
// link names are handed out again at once, to any process on the machine: a
// name that is there again may be another test's port, and proves nothing.
bool still_listed_once_gone(const std::string& device, PseudoTerminals pseudo_terminals) {
    const auto ports = ovrel::platform::list_ports_with(pseudo_terminals);
    const bool shown = std::any_of(ports.begin(), ports.end(), [&](const auto& p) { return p.device == device; });
    std::error_code ignored;
    return shown && !std::filesystem::exists(std::filesystem::symlink_status(device, ignored));
}
}  // namespace

// Listed by its name even where pseudo-terminals are left out: what counts is
// the name a USB adapter's port has, not what is behind it.
TEST(PortList, ShowsAPseudoTerminalLinkedAsAUsbAdapterWithUnknownFieldsAsNa) {
    std::string link;
    {
        ovrel::tools::PtyDevice device;
        link = link_as_free_acm(device);
        if (link.empty()) {
            GTEST_SKIP() << "needs write access to /dev to make a port visible";
        }
        const auto ports = ovrel::platform::list_ports_with(PseudoTerminals::left_out);
        const auto it = std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.device == link; });
        ASSERT_NE(it, ports.end());
        EXPECT_EQ(it->description, "n/a");
        EXPECT_EQ(it->hardware_id, "n/a");
    }
    EXPECT_FALSE(still_listed_once_gone(link, PseudoTerminals::left_out)) << "a port that went away must not be listed";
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
    EXPECT_FALSE(still_listed_once_gone(path, PseudoTerminals::listed))
        << "a pseudo-terminal that went away must not be listed";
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

namespace {

using ovrel::platform::ListBefore;
using ovrel::platform::PortInfo;
using Time = std::chrono::system_clock::time_point;

// A moment `s` seconds into the test's made-up day.
Time at(int s) { return Time(std::chrono::seconds(1'700'000'000 + s)); }

PortInfo usb(const std::string& device, std::optional<Time> appeared = std::nullopt) {
    return {device, "FT232R USB UART", "USB VID:PID=0403:6001", appeared};
}
PortInfo plain(const std::string& device, std::optional<Time> appeared = std::nullopt) {
    return {device, "n/a", "n/a", appeared};
}

std::string chosen(const std::vector<PortInfo>& ports, std::optional<std::size_t> index) {
    if (!index) return "(none)";
    if (*index >= ports.size()) return "(out of range)";
    return ports[*index].device;
}

}  // namespace

TEST(PortChoice, TellsAUsbPortByItsIdOrItsLinuxName) {
    const struct {
        PortInfo port;
        bool usb;
    } cases[] = {
        {{"COM7", "USB Serial Port", "USB VID:PID=0403:6001 SER=A1"}, true},
        {{"/dev/ttyS0", "n/a", "n/a"}, false},
        {{"/dev/ttyUSB3", "n/a", "n/a"}, true},  // a link to a port sysfs does not know
        {{"/dev/ttyACM0", "n/a", "n/a"}, true},
        {{"/tmp/x/ttyXRUSB1", "n/a", "n/a"}, true},
        {{"/dev/pts/4", "Pseudo-terminal", "n/a"}, false},
        {{"/dev/rfcomm0", "n/a", "n/a"}, false},
        {{"COM1", "Communications Port", "n/a"}, false},
        {{"/dev/myttyUSB0", "n/a", "n/a"}, false},  // only the start of the name counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ovrel::platform::is_usb_port(c.port), c.usb) << c.port.device;
    }
}

TEST(PortChoice, TheLikelyCableIsTheInstallersOrTheOnlyOrTheNewestUsbPort) {
    const struct {
        const char* what;
        std::vector<PortInfo> ports;  // in list order
        std::string kept;
        std::string expected;
        std::string kept_id = {};  // the hardware id `kept` had when chosen
    } cases[] = {
        {"nothing present", {}, "/dev/ttyUSB0", "(none)"},
        {"the only USB port", {plain("/dev/ttyS0"), usb("/dev/ttyUSB4"), plain("/dev/ttyS1")}, "", "/dev/ttyUSB4"},
        {"the earlier choice while present",
         {plain("/dev/ttyS0"), usb("/dev/ttyUSB4", at(9))},
         "/dev/ttyS0",
         "/dev/ttyS0"},
        {"the earlier choice gone", {plain("/dev/ttyS0"), usb("/dev/ttyUSB4", at(9))}, "/dev/ttyUSB0", "/dev/ttyUSB4"},
        {"the newest of several",
         {usb("/dev/ttyACM0", at(5)), usb("/dev/ttyUSB0", at(9)), usb("/dev/ttyUSB1", at(2))},
         "",
         "/dev/ttyUSB0"},
        {"a known time beats an unknown one", {usb("/dev/ttyUSB0", at(1)), usb("/dev/ttyUSB1")}, "", "/dev/ttyUSB0"},
        {"no times (Windows): the highest COM number",
         {plain("COM1"), usb("COM3"), usb("COM12"), plain("COM20")},
         "",
         "COM12"},
        {"equal times: the later in the list",
         {usb("/dev/ttyUSB0", at(3)), usb("/dev/ttyUSB1", at(3))},
         "",
         "/dev/ttyUSB1"},
        {"no USB port: the first", {plain("/dev/ttyS0", at(1)), plain("/dev/ttyS1", at(9))}, "", "/dev/ttyS0"},
        {"a newer port that is no USB adapter does not count",
         {usb("/dev/ttyUSB0", at(1)), plain("/dev/pts/3", at(9))},
         "",
         "/dev/ttyUSB0"},
        {"the earlier choice, the same device",
         {plain("COM1"), {"COM3", "Communications Port", "ACPI\\PNP0501"}, usb("COM7")},
         "COM3",
         "COM3",
         "ACPI\\PNP0501"},
        {"the earlier choice's name now another device: the only USB port",
         {{"COM3", "Communications Port", "ACPI\\PNP0501"}, usb("COM7")},
         "COM3",
         "COM7",
         "USB VID:PID=0403:6001"},
        {"the earlier choice's name now another adapter: the newest USB port",
         {{"/dev/ttyUSB0", "CP2102 USB to UART", "USB VID:PID=10c4:ea60", at(1)}, usb("/dev/ttyUSB1", at(5))},
         "/dev/ttyUSB0",
         "/dev/ttyUSB1",
         "USB VID:PID=0403:6001 SER=A1 LOCATION=1-1"},
        {"the same cable in another socket",
         {{"/dev/ttyUSB0", "FT232R USB UART", "USB VID:PID=0403:6001 SER=A1 LOCATION=1-2", at(1)},
          usb("/dev/ttyUSB1", at(5))},
         "/dev/ttyUSB0",
         "/dev/ttyUSB0",
         "USB VID:PID=0403:6001 SER=A1 LOCATION=1-1"},
        {"another device and no USB port: still the earlier choice",
         {plain("COM1"), {"COM3", "Communications Port", "ACPI\\PNP0501"}},
         "COM3",
         "COM3",
         "USB VID:PID=0403:6001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chosen(c.ports, ovrel::platform::likely_cable(c.ports, c.kept, c.kept_id)), c.expected) << c.what;
    }
}

TEST(PortChoice, AfterAChangeAPortPickedByHandStaysAndANewCableIsTaken) {
    const std::vector<std::string> s0_usb0 = {"/dev/ttyS0", "/dev/ttyUSB0"};
    const struct {
        const char* what;
        std::vector<PortInfo> ports;
        ListBefore before;
        std::string expected;
    } cases[] = {
        {"a cable plugged in is taken",
         {plain("/dev/ttyS0"), usb("/dev/ttyUSB0", at(1)), usb("/dev/ttyUSB1", at(9))},
         {s0_usb0, "/dev/ttyUSB0", false},
         "/dev/ttyUSB1"},
        {"also where the times are unknown and its name is lower",
         {usb("COM3"), usb("COM12")},
         {{"COM12"}, "COM12", false},
         "COM3"},
        {"a pick by hand stays when a cable is plugged in",
         {plain("/dev/ttyS0"), usb("/dev/ttyUSB0", at(1)), usb("/dev/ttyUSB1", at(9))},
         {s0_usb0, "/dev/ttyS0", true},
         "/dev/ttyS0"},
        {"a pick by hand that went away: the likely cable",
         {usb("/dev/ttyUSB0", at(1)), usb("/dev/ttyUSB1", at(9))},
         {{"/dev/ttyS3", "/dev/ttyUSB0"}, "/dev/ttyS3", true},
         "/dev/ttyUSB1"},
        {"a new port that is no USB adapter leaves the selection",
         {plain("/dev/pts/2", at(9)), plain("/dev/ttyS0"), usb("/dev/ttyUSB0", at(1))},
         {s0_usb0, "/dev/ttyUSB0", false},
         "/dev/ttyUSB0"},
        {"another port pulled out leaves the selection",
         {plain("/dev/ttyS0")},
         {s0_usb0, "/dev/ttyS0", false},
         "/dev/ttyS0"},
        {"the selected cable pulled out: the likely one of the rest",
         {plain("/dev/ttyS0"), usb("/dev/ttyACM0", at(4))},
         {{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyUSB0", false},
         "/dev/ttyACM0"},
        {"the first cable into an empty list", {usb("/dev/ttyUSB0", at(1))}, {{}, "", false}, "/dev/ttyUSB0"},
        {"everything pulled out", {}, {s0_usb0, "/dev/ttyUSB0", true}, "(none)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chosen(c.ports, ovrel::platform::port_after_change(c.ports, c.before)), c.expected) << c.what;
    }
}

namespace {

// A fresh directory that stands in for /dev, removed with what is in it.
class PortDirectory {
public:
    PortDirectory() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/ovrel-ports-XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~PortDirectory() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    PortDirectory(const PortDirectory&) = delete;
    PortDirectory& operator=(const PortDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string link(const std::string& name, const std::string& target) const {
        const std::string at = path_ + "/" + name;
        std::error_code ec;
        std::filesystem::create_symlink(target, at, ec);
        return ec ? std::string() : at;
    }

private:
    std::string path_;
};

std::optional<PortInfo> in(const std::vector<PortInfo>& ports, const std::string& device) {
    for (const auto& port : ports) {
        if (port.device == device) return port;
    }
    return std::nullopt;
}

}  // namespace

// udev makes the node and its links when the adapter is plugged in, so their
// change time is when it appeared; a link made later to an older node counts
// from the link.
TEST(PortList, TellsWhenEachPortAppearedAndTheLikelyCableIsTheNewest) {
    PortDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    ovrel::tools::PtyDevice first;
    ovrel::tools::PtyDevice second;
    const std::string older = dir.link("ttyUSB0", first.slave_path());
    ASSERT_FALSE(older.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string newer = dir.link("ttyUSB1", second.slave_path());  // the node is older than ttyUSB0's link
    ASSERT_FALSE(newer.empty());
    dir.link("ttyUSB9", dir.path() + "/gone");  // dangling: no port

    auto ports = ovrel::platform::list_ports_in(dir.path(), PseudoTerminals::left_out);
    ASSERT_EQ(ports.size(), 2u);
    const auto a = in(ports, older);
    const auto b = in(ports, newer);
    ASSERT_TRUE(a && b && a->appeared && b->appeared);
    EXPECT_LT(*a->appeared, *b->appeared);
    const auto now = std::chrono::system_clock::now();
    EXPECT_LE(*b->appeared, now);
    EXPECT_GT(*a->appeared, now - std::chrono::minutes(1));

    // Whatever the order of the directory, the newest is the likely cable.
    for (int turn = 0; turn < 2; ++turn) {
        std::reverse(ports.begin(), ports.end());
        EXPECT_EQ(chosen(ports, ovrel::platform::likely_cable(ports, "")), newer);
    }
}

TEST(PortList, MissingRightsSayHowToGetThem) {
    ovrel::tools::PtyDevice device;
    ASSERT_FALSE(device.slave_path().empty());
    EXPECT_EQ(ovrel::platform::missing_rights(device.slave_path()), std::nullopt) << "a port the user may open";
    EXPECT_EQ(ovrel::platform::missing_rights("/dev/ttyUSB-not-there"), std::nullopt) << "no port: no rights problem";
    EXPECT_EQ(ovrel::platform::missing_rights(""), std::nullopt);

    if (geteuid() == 0) {
        GTEST_SKIP() << "root may open any port, so a port without rights cannot be made here; the port dialog's "
                        "tests inject the check instead";
    }
    ASSERT_EQ(chmod(device.slave_path().c_str(), 0), 0);
    const auto problem = ovrel::platform::missing_rights(device.slave_path());
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(device.slave_path()), std::string::npos) << *problem;
    // No group may open it either: joining one would not help.
    EXPECT_NE(problem->find("its rights give this user no access"), std::string::npos) << *problem;
}
