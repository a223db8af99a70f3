/*
 * Drives the serial port dialog with real wxWidgets controls and checks what it lists and
 * preselects, what OK and Cancel do to the stored settings, and how the list follows cables that
 * come and go. The fixtures hand each dialog a port lister, a message recorder and a rights check,
 * so a test decides what the dialog sees and can read back what it said. Because ShowModal()
 * blocks, a test queues its first step on `driver` beforehand; the steps run inside the modal
 * loop, and the last one closes the dialog. A step that has to wait for something queues itself
 * again. The order of port names is tested on its own at the end, without a dialog.
 */
#include "app/gui/serial_config_dialog.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/temp_dir.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/pty/pty_device.h"

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace ovrel::gui::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Expected once, while a dialog is being built on an empty port list. A list that becomes empty
// later brings no second message.
const Message no_devices{"No USB devices found\nPlease conect Vexcord and try again", "KSV NZ",
                         wxOK | wxICON_INFORMATION};
// Expected when OK is pressed with nothing selected in the port list; the dialog then stays open.
const Message no_port{"No COM Port selected", "Value Error", wxOK | wxICON_ERROR};
// Covers numbers out of range as well as plain text: "abc", "fast" and "-9600" all lead here.
const Message bad_baudrate{"Baudrate must be a numeric value", "Value Error", wxOK | wxICON_ERROR};
// Expected for "soon" and also for "nan", which a floating-point parser could accept as a number.
const Message bad_timeout{"Timeout must be a numeric value", "Value Error", wxOK | wxICON_ERROR};

// Deliberately out of order, and with numbers of different length: a plain text sort would put
// ttyUSB10 before ttyUSB2, while the dialog has to show ttyS0, ttyUSB2, ttyUSB10. List indexes
// used in the tests refer to that sorted order.
std::vector<platform::PortInfo> three_ports() {
    return {{"/dev/ttyUSB10", "FT232R USB UART", "USB VID:PID=0403:6001"},
            {"/dev/ttyUSB2", "CP2102 USB to UART", "USB VID:PID=10c4:ea60"},
            {"/dev/ttyS0", "n/a", "n/a"}};
}

// Owns everything a dialog works on. The settings, the recorder and the rights log belong to the
// fixture, so they outlive the dialogs a test builds and can be checked after ShowModal() returns.
class SerialConfigDialogTest : public ::testing::Test {
protected:
    // The lister keeps its own copy of `ports` and returns the same list at each call, so the
    // dialog's repeated listing changes nothing in tests that are not about it.
    std::unique_ptr<SerialConfigDialog> make(int show, const std::vector<platform::PortInfo>& ports) {
        return make_listing(show, [ports] { return ports; });
    }
    // The common way to build a dialog here. The rights check logs each port it is asked about,
    // then answers with the refusal text for `no_rights_port` and with nullopt, meaning no
    // objection, for other ports. The dialog holds on to callbacks that capture `this`, so it must
    // not outlive the fixture.
    std::unique_ptr<SerialConfigDialog> make_listing(int show, SerialConfigDialog::PortLister lister) {
        return std::make_unique<SerialConfigDialog>(
            nullptr, -1, "ignored", serial, show, std::move(lister), recorder.fn(), [this](const std::string& device) {
                rights_asked.push_back(device);
                return device == no_rights_port ? std::optional<std::string>(no_rights_text) : std::nullopt;
            });
    }

    // Reads the texts from the control itself, not from port_names(), so a test can notice when
    // the two drift apart.
    std::vector<std::string> entries(const SerialConfigDialog& dialog) {
        std::vector<std::string> list;
        for (unsigned i = 0; i < dialog.choice_port->GetCount(); ++i) {
            list.push_back(to_utf8(dialog.choice_port->GetString(i)));
        }
        return list;
    }

    // The dialog takes its presets from here when it is built and writes back here on OK, so a
    // test must set its fields before calling make().
    platform::PortSettings serial;
    MessageRecorder recorder;
    ModalDriver<SerialConfigDialog> driver;
    // The rights check: the ports it was asked about, and the one it refuses.
    std::vector<std::string> rights_asked;
    // The name is looked at when the check runs, not when the dialog is built, so it may be set at
    // any time before OK is pressed.
    std::string no_rights_port;
    const std::string no_rights_text = "No permission to open /dev/ttyUSB2; add your user to the group (dialout).";
};

// Maps the selected index to a port name. With nothing selected the index is wxNOT_FOUND (-1),
// which gives "(none)"; so does an index beyond the names, rather than reading past their end.
std::string selected_port(const SerialConfigDialog& dialog) {
    const int n = dialog.choice_port->GetSelection();
    return n >= 0 && static_cast<std::size_t>(n) < dialog.port_names().size()
               ? dialog.port_names()[static_cast<std::size_t>(n)]
               : "(none)";
}

// The installer choosing an entry of the port list, as a click there does.
void pick(SerialConfigDialog& dialog, int n) {
    // SetSelection() sends no event, so on its own it looks to the dialog like a change made by
    // the program. The event below is what tells the dialog that the user made the choice.
    dialog.choice_port->SetSelection(n);
    wxCommandEvent event(wxEVT_CHOICE, dialog.choice_port->GetId());
    event.SetEventObject(dialog.choice_port);
    event.SetInt(n);
    // Handled before the call returns, so the dialog already knows of the pick when the next
    // statement runs.
    dialog.choice_port->GetEventHandler()->ProcessEvent(event);
}

// With no ports OK must neither close the dialog nor touch the stored port, even though a port was
// configured before.
TEST_F(SerialConfigDialogTest, NoPortSaysSoThenRefusesOkUntilCancelled) {
    serial.port = "/dev/ttyUSB0";
    auto dialog = make(0, {});
    EXPECT_THAT(recorder.messages(), ElementsAre(no_devices));  // before the dialog is shown
    EXPECT_EQ(dialog->choice_port->GetCount(), 0u);
    EXPECT_EQ(dialog->choice_port->GetSelection(), wxNOT_FOUND);

    bool open_after_ok = false;
    driver.then([](SerialConfigDialog& d) { click(d.button_ok); }).then([&](SerialConfigDialog& d) {
        // Read in the second step, after the press of OK has been handled: a dialog that had
        // accepted it would no longer be modal.
        open_after_ok = d.IsModal();
        click(d.button_cancel);
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);

    EXPECT_TRUE(open_after_ok);
    EXPECT_THAT(recorder.messages(), ElementsAre(no_devices, no_port));
    EXPECT_EQ(serial.port, "/dev/ttyUSB0");
}

// With `show` at 0 only the port choice is visible. The hidden sections must not write their
// values back, which is why the baud rate, timeout and flow control are given values of their own
// first and compared at the end.
TEST_F(SerialConfigDialogTest, PortsOnlyListsSortedPortsAndWritesTheName) {
    serial.baudrate = 9600;
    serial.timeout = 2.5;
    serial.rtscts = true;
    auto dialog = make(0, three_ports());

    EXPECT_EQ(dialog->GetTitle(), "Serial Port Configuration");
    EXPECT_THAT(entries(*dialog), ElementsAre("/dev/ttyS0 - n/a", "/dev/ttyUSB2 - CP2102 USB to UART",
                                              "/dev/ttyUSB10 - FT232R USB UART"));
    // The names must run in the same order as the entries, because the dialog and these tests use
    // the list index to find the name.
    EXPECT_THAT(dialog->port_names(), ElementsAre("/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"));
    EXPECT_EQ(dialog->choice_port->GetSelection(), 2);  // no port chosen yet: of two USB adapters the last
    EXPECT_FALSE(dialog->label_1->IsShown());
    EXPECT_FALSE(dialog->combo_box_baudrate->IsShown());
    EXPECT_FALSE(dialog->panel_format->IsShown());
    EXPECT_FALSE(dialog->panel_timeout->IsShown());
    EXPECT_FALSE(dialog->panel_flow->IsShown());
    EXPECT_TRUE(dialog->choice_port->IsShown());
    EXPECT_TRUE(dialog->button_ok->IsShown());
    EXPECT_TRUE(dialog->button_cancel->IsShown());
    EXPECT_EQ(dialog->button_ok->GetBackgroundColour(), wxColour(51, 153, 255));
    EXPECT_EQ(dialog->button_ok->GetForegroundColour(), *wxWHITE);

    driver.then([](SerialConfigDialog& d) {
        d.choice_port->SetSelection(2);
        click(d.button_ok);
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);

    EXPECT_THAT(recorder.messages(), IsEmpty());
    EXPECT_EQ(serial.port, "/dev/ttyUSB10");
    EXPECT_EQ(serial.port_hardware_id, "USB VID:PID=0403:6001");  // to tell the device by, next time
    EXPECT_EQ(serial.baudrate, 9600);
    ASSERT_TRUE(serial.timeout.has_value());
    EXPECT_EQ(*serial.timeout, 2.5);
    EXPECT_TRUE(serial.rtscts);
}

// The order of preference is the stored port if it is still the same device, then the likeliest
// USB cable, then the first entry of the sorted list.
TEST_F(SerialConfigDialogTest, PreselectsTheCurrentPortElseTheLikelyCable) {
    using Time = std::chrono::system_clock::time_point;
    const Time earlier(std::chrono::hours(1));
    const Time later(std::chrono::hours(2));
    // The newest cable has the lower number here. Going by the highest name would give ttyUSB1, so
    // expecting ttyUSB0 shows that the time decides first.
    const std::vector<platform::PortInfo> plugged_in_order = {
        {"/dev/ttyUSB0", "FT232R USB UART", "USB VID:PID=0403:6001", later},
        {"/dev/ttyS0", "n/a", "n/a", earlier},
        {"/dev/ttyUSB1", "CP2102 USB to UART", "USB VID:PID=10c4:ea60", earlier}};
    // In the row without times COM12 beats COM3 by number, and COM20 loses despite its higher
    // number because it has no USB hardware id. In the last row COM3 exists but its id differs
    // from the stored one, so the name is not trusted and COM7 is expected.
    const struct {
        const char* what;
        std::vector<platform::PortInfo> ports;
        std::string current;
        std::string expected;
        // Rows that leave this out store no hardware id; the port name alone then has to be enough
        // for a match.
        std::string current_id = {};  // the hardware id of `current` when it was chosen
    } cases[] = {
        {"the current port", three_ports(), "/dev/ttyS0", "/dev/ttyS0"},
        {"the current port unplugged since: the newest cable", plugged_in_order, "/dev/ttyUSB7", "/dev/ttyUSB0"},
        {"no port yet: the newest cable", plugged_in_order, "", "/dev/ttyUSB0"},
        {"the only cable", {{"/dev/ttyS0", "n/a", "n/a"}, {"/dev/ttyACM3", "n/a", "n/a"}}, "", "/dev/ttyACM3"},
        {"no cable: the first", {{"/dev/ttyS1", "n/a", "n/a"}, {"/dev/ttyS0", "n/a", "n/a"}}, "", "/dev/ttyS0"},
        {"COM ports, no times: the highest USB one",
         {{"COM12", "USB Serial Port", "USB VID:PID=0403:6001"},
          {"COM3", "USB Serial Port", "USB VID:PID=0403:6001"},
          {"COM20", "Communications Port", "n/a"}},
         "",
         "COM12"},
        {"the current port, the same device", three_ports(), "/dev/ttyS0", "/dev/ttyS0", "n/a"},
        {"the current port's name now another device: the only cable",
         {{"COM3", "Communications Port", "ACPI\\PNP0501"}, {"COM7", "USB Serial Port", "USB VID:PID=0403:6001"}},
         "COM3",
         "COM7",
         "USB VID:PID=10c4:ea60 SER=0001"},
    };
    for (const auto& c : cases) {
        serial.port = c.current;
        serial.port_hardware_id = c.current_id;
        // The dialog is never shown: the preselection has to be complete once it is built. The
        // temporary lives until the end of the statement, and selected_port() returns a copy.
        EXPECT_EQ(selected_port(*make(0, c.ports)), c.expected) << c.what;
    }
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

// Missing rights are a warning, not a refusal: the dialog closes with OK and the port is stored
// either way.
TEST_F(SerialConfigDialogTest, APortWithoutRightsIsTakenWithHowToGetThem) {
    const Message how_to_fix{no_rights_text, "KSV NZ", wxOK | wxICON_WARNING};
    const struct {
        const char* what;
        int pick;  // list index
        std::vector<Message> messages;
        std::string port;
    } cases[] = {
        {"no rights", 1, {how_to_fix}, "/dev/ttyUSB2"},
        {"rights", 2, {}, "/dev/ttyUSB10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by both rows, so the messages, the log and the port of the first
        // row must go before the second starts.
        recorder = MessageRecorder();
        rights_asked.clear();
        serial.port.clear();
        // The same port is refused in both rows. The second row picks ttyUSB10 and must stay
        // silent, which shows that the answer depends on the chosen port.
        no_rights_port = "/dev/ttyUSB2";
        auto dialog = make(0, three_ports());
        driver.then([&](SerialConfigDialog& d) {
            pick(d, c.pick);
            click(d.button_ok);
        });
        EXPECT_EQ(dialog->ShowModal(), wxID_OK);
        EXPECT_EQ(recorder.messages(), c.messages);
        // Exactly one question, about the chosen port: the other entries of the list must not be
        // checked.
        EXPECT_THAT(rights_asked, ElementsAre(c.port));
        EXPECT_EQ(serial.port, c.port);
    }
}

// The rights check comes after the fields have been accepted. If it ran first, the user would get
// advice about a port while the press is refused for another reason.
TEST_F(SerialConfigDialogTest, ARefusedOkDoesNotAskAboutRights) {
    auto dialog = make(SHOW_BAUDRATE, three_ports());
    driver
        .then([](SerialConfigDialog& d) {
            d.combo_box_baudrate->SetValue("fast");
            click(d.button_ok);
        })
        .then([](SerialConfigDialog& d) { click(d.button_cancel); });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
    EXPECT_THAT(recorder.messages(), ElementsAre(bad_baudrate));
    EXPECT_THAT(rights_asked, IsEmpty());
}

// Cancel does not look at the fields, so the unusable baud rate "abc" must bring no message. The
// close box has to end the dialog with the same result as the Cancel button.
TEST_F(SerialConfigDialogTest, CancelAndTheCloseBoxChangeNothing) {
    serial.port = "/dev/ttyUSB2";
    auto dialog = make(SHOW_ALL, three_ports());
    driver.then([](SerialConfigDialog& d) {
        d.choice_port->SetSelection(0);
        d.combo_box_baudrate->SetValue("abc");
        click(d.button_cancel);
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);

    auto again = make(SHOW_ALL, three_ports());
    driver.then([](SerialConfigDialog& d) {
        d.choice_port->SetSelection(0);
        close_box(&d);
    });
    EXPECT_EQ(again->ShowModal(), wxID_CANCEL);
    EXPECT_EQ(serial.port, "/dev/ttyUSB2");
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

// Each preset differs from its neighbours in the choice, so a control left at its first entry
// would be noticed.
TEST_F(SerialConfigDialogTest, ShowAllPresetsEverySection) {
    serial.port = "/dev/ttyUSB2";
    serial.baudrate = 12345;  // not a standard rate
    serial.bytesize = 7;
    serial.stopbits = platform::StopBits::two;
    serial.parity = platform::Parity::even;
    serial.timeout = 0.5;
    serial.xonxoff = true;
    auto dialog = make(SHOW_ALL, three_ports());

    EXPECT_TRUE(dialog->combo_box_baudrate->IsShown());
    EXPECT_TRUE(dialog->panel_format->IsShown());
    EXPECT_EQ(dialog->combo_box_baudrate->GetValue(), "12345");
    // An unusual rate such as 12345 appears only as text in the field; it must not be added to the
    // list of standard rates.
    EXPECT_EQ(dialog->combo_box_baudrate->GetCount(), platform::standard_baudrates().size());
    EXPECT_EQ(dialog->choice_databits->GetStringSelection(), "7");
    EXPECT_EQ(dialog->choice_stopbits->GetStringSelection(), "2");
    EXPECT_EQ(dialog->choice_parity->GetStringSelection(), "Even");
    EXPECT_TRUE(dialog->checkbox_timeout->GetValue());
    EXPECT_TRUE(dialog->text_ctrl_timeout->IsEnabled());
    EXPECT_EQ(dialog->text_ctrl_timeout->GetValue(), "0.5");
    EXPECT_FALSE(dialog->checkbox_rtscts->GetValue());
    EXPECT_TRUE(dialog->checkbox_xonxoff->GetValue());

    // The first dialog has read its presets already, so changing the settings now affects only the
    // second one. No timeout is shown as a cleared checkbox with the field disabled.
    serial.baudrate = 115200;
    serial.timeout.reset();
    auto standard = make(SHOW_ALL, three_ports());
    EXPECT_EQ(standard->combo_box_baudrate->GetStringSelection(), "115200");
    EXPECT_FALSE(standard->checkbox_timeout->GetValue());
    EXPECT_FALSE(standard->text_ctrl_timeout->IsEnabled());
}

// One press checks every field, so two bad fields give two messages, baud rate first. Two refused
// presses therefore leave four messages, and the third press succeeds.
TEST_F(SerialConfigDialogTest, ShowAllWithBadInputStaysOpenButKeepsWhatWasValid) {
    serial.timeout = 1.0;
    auto dialog = make(SHOW_ALL, three_ports());
    std::vector<bool> open_after;
    driver
        .then([](SerialConfigDialog& d) {
            d.choice_port->SetSelection(1);
            d.combo_box_baudrate->SetValue("abc");
            d.choice_databits->SetStringSelection("6");
            d.choice_parity->SetStringSelection("Odd");
            set_check(d.checkbox_rtscts, true);
            d.text_ctrl_timeout->SetValue("soon");
            click(d.button_ok);
        })
        .then([&](SerialConfigDialog& d) {
            open_after.push_back(d.IsModal());
            d.combo_box_baudrate->SetValue("-9600");
            d.text_ctrl_timeout->SetValue("nan");
            click(d.button_ok);
        })
        .then([&](SerialConfigDialog& d) {
            open_after.push_back(d.IsModal());
            // Spaces around the number are accepted: " 57600 " is stored as 57600.
            d.combo_box_baudrate->SetValue(" 57600 ");
            d.text_ctrl_timeout->SetValue("1.25");
            click(d.button_ok);
        });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);

    EXPECT_THAT(open_after, ElementsAre(true, true));
    EXPECT_THAT(recorder.messages(), ElementsAre(bad_baudrate, bad_timeout, bad_baudrate, bad_timeout));
    EXPECT_EQ(serial.port, "/dev/ttyUSB2");
    EXPECT_EQ(serial.baudrate, 57600);
    EXPECT_EQ(serial.bytesize, 6);
    EXPECT_EQ(serial.parity, platform::Parity::odd);
    EXPECT_TRUE(serial.rtscts);
    ASSERT_TRUE(serial.timeout.has_value());
    EXPECT_EQ(*serial.timeout, 1.25);
}

// OK writes each valid value as it goes, even when another field is refused, and a later Cancel
// does not take those values back. Here port, stop bits and flow control are stored, while the
// baud rate keeps the value it had before "fast" was typed.
TEST_F(SerialConfigDialogTest, FirstRefusedPressAlreadyWroteTheValidValues) {
    auto dialog = make(SHOW_ALL, three_ports());
    driver
        .then([](SerialConfigDialog& d) {
            d.choice_port->SetSelection(2);
            d.combo_box_baudrate->SetValue("fast");
            d.choice_stopbits->SetStringSelection("1.5");
            set_check(d.checkbox_xonxoff, true);
            click(d.button_ok);
        })
        .then([](SerialConfigDialog& d) { click(d.button_cancel); });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);

    EXPECT_THAT(recorder.messages(), ElementsAre(bad_baudrate));
    EXPECT_EQ(serial.port, "/dev/ttyUSB10");
    EXPECT_EQ(serial.stopbits, platform::StopBits::one_point_five);
    EXPECT_TRUE(serial.xonxoff);
    EXPECT_EQ(serial.baudrate, 9600);
}

// The checkbox decides, not the text: 3.0 was preset, yet OK with the box cleared stores no
// timeout at all. The three toggles check that the field follows the box in both directions.
TEST_F(SerialConfigDialogTest, UseTimeoutSwitchesTheFieldAndClearingItMeansNone) {
    serial.timeout = 3.0;
    auto dialog = make(SHOW_TIMEOUT, three_ports());
    EXPECT_FALSE(dialog->panel_format->IsShown());
    std::vector<bool> enabled;
    driver.then([&](SerialConfigDialog& d) {
        set_check(d.checkbox_timeout, false);
        enabled.push_back(d.text_ctrl_timeout->IsEnabled());
        set_check(d.checkbox_timeout, true);
        enabled.push_back(d.text_ctrl_timeout->IsEnabled());
        set_check(d.checkbox_timeout, false);
        enabled.push_back(d.text_ctrl_timeout->IsEnabled());
        click(d.button_ok);
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);

    EXPECT_THAT(enabled, ElementsAre(false, true, false));
    EXPECT_FALSE(serial.timeout.has_value());
}

// Cables plugged in and pulled out of a directory that stands in for /dev,
// listed by the real directory scan, while the dialog is up.
class SerialConfigHotPlugTest : public SerialConfigDialogTest {
protected:
    // Only the lister is prepared here. The dialog is built later, so that a test can plug in
    // cables which the very first listing already finds.
    void SetUp() override { make_listing_here(); }
    // Destroys the dialog while the rest of the fixture is still whole. Left to member order, both
    // pseudo-terminals would be gone before it.
    void TearDown() override { dialog.reset(); }
    void make_listing_here() {
        // Counts each call, so that a test can tell how often the dialog lists the ports.
        lister = [this] {
            ++listings;
            return platform::list_ports_in(dir, platform::PseudoTerminals::left_out);
        };
    }

    std::string port(const std::string& name) const { return dir + "/" + name; }
    // A cable is a symbolic link with a serial port's name that leads to a pseudo-terminal. The
    // same pseudo-terminal can come back under another name; a name that is still plugged in makes
    // create_symlink() throw.
    void plug(const std::string& name, const tools::PtyDevice& behind) {
        std::filesystem::create_symlink(behind.slave_path(), port(name));
    }
    // Removes the link only. The pseudo-terminal behind it stays open and can be plugged in again.
    void pull(const std::string& name) { std::filesystem::remove(port(name)); }

    // One change while the dialog is up and what the list must then show.
    struct Step {
        const char* what;
        std::function<void(SerialConfigDialog&)> change;
        std::vector<std::string> names;  // file names under `dir`
        std::string selected;            // a file name, or "(none)"
    };
    struct Seen {
        std::vector<std::string> names;
        std::string selected;
        // Time from the change to the tick that saw the expected list, so it includes the wait for
        // that tick.
        std::chrono::milliseconds after;
        bool entries_match;  // each entry of the list shows the port of its place
    };

    // Runs the steps inside the dialog's modal loop: each change, then waits
    // up to 3 s for the list to show the step's names, then cancels.
    std::vector<Seen> run(const std::vector<Step>& steps) {
        std::vector<Seen> seen;
        std::size_t step = 0;
        bool changed = false;
        auto since = std::chrono::steady_clock::now();
        // Makes the change in one tick and looks at the list in later ones, queueing itself again
        // until the steps are used up. It captures locals by reference, which holds because run()
        // stays in ShowModal() until the last tick has cancelled the dialog.
        std::function<void(SerialConfigDialog&)> tick = [&](SerialConfigDialog& d) {
            if (step == steps.size()) {
                click(d.button_cancel);
                return;
            }
            // Taken before the change is made, so it means something only once `changed` is set
            // and `since` has been restarted.
            const auto elapsed = std::chrono::steady_clock::now() - since;
            if (!changed) {
                steps[step].change(d);
                changed = true;
                since = std::chrono::steady_clock::now();
            } else if (file_names(d.port_names()) == steps[step].names || elapsed > std::chrono::seconds(3)) {
                // Reached when the names match or after 3 s. On a timeout the list is recorded as
                // it stands, so the test fails on a comparison instead of hanging. A step must
                // expect names that differ from those before it, or the old list would match at
                // once.
                const std::string selected = selected_port(d);
                std::vector<std::string> expected_entries;
                for (const auto& name : d.port_names()) expected_entries.push_back(name + " - n/a");
                seen.push_back({file_names(d.port_names()),
                                selected == "(none)" ? selected : std::filesystem::path(selected).filename().string(),
                                std::chrono::duration_cast<std::chrono::milliseconds>(elapsed),
                                entries(d) == expected_entries});
                ++step;
                changed = false;
            }
            driver.then(tick);
        };
        driver.then(tick);
        dialog = make_listing(0, lister);
        dialog->ShowModal();
        return seen;
    }

    void expect(const std::vector<Step>& steps, const std::vector<Seen>& seen) {
        // The loop below indexes both vectors together, so the sizes must agree. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        ASSERT_EQ(seen.size(), steps.size());
        for (std::size_t n = 0; n < steps.size(); ++n) {
            SCOPED_TRACE(steps[n].what);
            EXPECT_EQ(seen[n].names, steps[n].names);
            EXPECT_EQ(seen[n].selected, steps[n].selected);
            EXPECT_TRUE(seen[n].entries_match);
            // Two ticks of the watch, and the test driver's own ticks.
            EXPECT_LT(seen[n].after, std::chrono::milliseconds(2 * PORT_WATCH_MS + 200));
        }
    }

    // The directory is a temporary one with a changing path, so the steps are written and compared
    // by file name alone.
    static std::vector<std::string> file_names(const std::vector<std::string>& devices) {
        std::vector<std::string> names;
        names.reserve(devices.size());
        for (const auto& d : devices) names.push_back(std::filesystem::path(d).filename().string());
        return names;
    }

    ovrel::test::TempDir folder{"ovrel-dev"};
    // Initialised from `folder`, which therefore has to be declared first.
    std::string dir = folder.path().string();
    SerialConfigDialog::PortLister lister;
    int listings = 0;
    std::unique_ptr<SerialConfigDialog> dialog;
    tools::PtyDevice cable_a;
    tools::PtyDevice cable_b;
};

// Each step starts from the list the one before it left. The first and third both plug in ttyACM7
// beside ttyUSB0, but the new cable takes the selection only in the first, where nobody has picked
// a port by hand.
TEST_F(SerialConfigHotPlugTest, TheListFollowsTheCablesAndANewCableIsSelected) {
    plug("ttyUSB0", cable_a);
    const std::vector<Step> steps = {
        {"a second cable plugged in is selected",
         [&](SerialConfigDialog&) { plug("ttyACM7", cable_b); },
         {"ttyACM7", "ttyUSB0"},
         "ttyACM7"},
        {"pulled out again: back to the other", [&](SerialConfigDialog&) { pull("ttyACM7"); }, {"ttyUSB0"}, "ttyUSB0"},
        {"a pick by hand stays when a cable comes",
         [&](SerialConfigDialog& d) {
             // ttyUSB0 is the only entry and is selected already; the pick changes nothing visible
             // but turns the dialog's choice into the user's.
             pick(d, 0);
             plug("ttyACM7", cable_b);
         },
         {"ttyACM7", "ttyUSB0"},
         "ttyUSB0"},
        {"the picked one pulled out: the remaining cable",
         [&](SerialConfigDialog&) { pull("ttyUSB0"); },
         {"ttyACM7"},
         "ttyACM7"},
        {"one out and two in at once: the newest cable",
         [&](SerialConfigDialog&) {
             // The whole step runs on the GUI thread, so the dialog's timer cannot fire between
             // these calls and the next listing sees all three changes together.
             pull("ttyACM7");
             plug("ttyACM1", cable_a);
             // Keeps the two links apart in time, so that there is one newest cable.
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             plug("ttyUSB5", cable_b);
         },
         {"ttyACM1", "ttyUSB5"},
         "ttyUSB5"},
    };
    const auto seen = run(steps);
    expect(steps, seen);
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

// Starts with an empty directory, so the dialog has to keep watching although its first listing
// found nothing. When the list becomes empty again the selection goes away quietly.
TEST_F(SerialConfigHotPlugTest, FromNoPortSaysSoOnceThenListsTheCable) {
    const std::vector<Step> steps = {
        {"the cable plugged in", [&](SerialConfigDialog&) { plug("ttyUSB3", cable_a); }, {"ttyUSB3"}, "ttyUSB3"},
        {"pulled out", [&](SerialConfigDialog&) { pull("ttyUSB3"); }, {}, "(none)"},
        {"plugged in again", [&](SerialConfigDialog&) { plug("ttyUSB3", cable_a); }, {"ttyUSB3"}, "ttyUSB3"},
    };
    const auto seen = run(steps);
    expect(steps, seen);
    EXPECT_THAT(recorder.messages(), ElementsAre(no_devices));  // at the opening only
}

// The watch lists the ports again on its own timer, not in a loop.
TEST_F(SerialConfigHotPlugTest, ListsAgainTwiceASecondAndNoMore) {
    plug("ttyUSB0", cable_a);
    const auto open_for = std::chrono::milliseconds(1500);
    std::optional<std::chrono::steady_clock::time_point> shown;
    int listings_when_shown = 0;
    std::function<void(SerialConfigDialog&)> tick = [&](SerialConfigDialog& d) {
        if (!shown) {
            shown = std::chrono::steady_clock::now();
            // The baseline is taken at the first tick inside the modal loop, so listings made
            // while the dialog was being built do not count.
            listings_when_shown = listings;
        } else if (std::chrono::steady_clock::now() - *shown >= open_for) {
            click(d.button_cancel);
            return;
        }
        driver.then(tick);
    };
    driver.then(tick);
    dialog = make_listing(0, lister);
    dialog->ShowModal();

    const int during = listings - listings_when_shown;
    // At two listings a second, 1.5 s holds about three. The bounds of one and four leave room for
    // a slow machine and for where the first timer tick falls, yet still catch a missing timer or
    // a busy loop.
    EXPECT_GE(during, 1) << "the list is not watched";
    EXPECT_LE(during, 4) << "listed " << during << " times in " << open_for.count() << " ms";
}

// A port lister that the test changes while the dialog is up.
class SerialConfigRefreshTest : public SerialConfigDialogTest {
protected:
    std::unique_ptr<SerialConfigDialog> make_scripted() {
        // Reads `now` afresh at each call, so assigning to it in a step takes effect at the
        // dialog's next listing.
        return make_listing(0, [this] { return now; });
    }

    // Marks every entry with its port's name, so that an entry that was
    // rebuilt rather than left alone shows as unmarked.
    void mark(SerialConfigDialog& d) {
        // The entries receive pointers into `marks`, so it is filled completely before the first
        // address is taken and must not change while the marked dialog is in use.
        marks.assign(d.port_names().begin(), d.port_names().end());
        for (unsigned n = 0; n < d.choice_port->GetCount(); ++n) d.choice_port->SetClientData(n, &marks[n]);
    }
    // An entry without a mark was created after mark() ran and is left out. A mark that no longer
    // fits the port at its place is reported as "(moved)", so neither case can pass for an entry
    // left alone.
    std::vector<std::string> marked(const SerialConfigDialog& d) const {
        std::vector<std::string> names;
        for (unsigned n = 0; n < d.choice_port->GetCount(); ++n) {
            if (const auto* name = static_cast<const std::string*>(d.choice_port->GetClientData(n))) {
                names.push_back(*name == d.port_names()[n] ? *name : "(moved) " + *name);
            }
        }
        return names;
    }

    std::vector<platform::PortInfo> now;
    std::vector<std::string> marks;
};

TEST_F(SerialConfigRefreshTest, EntriesThatStayHoldStillAndTheSelectionStaysOnItsPort) {
    const platform::PortInfo s0{"/dev/ttyS0", "n/a", "n/a"};
    // The same port with a new description: the entry's text has to change in place, keeping its
    // mark, rather than being removed and added again.
    const platform::PortInfo s0_named{"/dev/ttyS0", "16550A", "n/a"};
    const platform::PortInfo s4{"/dev/ttyS4", "n/a", "n/a"};
    const platform::PortInfo usb0{"/dev/ttyUSB0", "FT232R USB UART", "USB VID:PID=0403:6001"};
    const platform::PortInfo acm0{"/dev/ttyACM0", "CP2102 USB to UART", "USB VID:PID=10c4:ea60"};
    const platform::PortInfo pts3{"/dev/pts/3", "Pseudo-terminal", "n/a"};
    // Indexes shift while the selected port stays. In the second row ttyS0 is picked at index 0
    // and ends at 1 once ttyACM0 comes before it; in the third ttyUSB0 goes from 2 to 1 as ttyS0
    // and ttyS4 leave and pts/3 arrives.
    const struct {
        const char* what;
        std::vector<platform::PortInfo> before;
        std::optional<int> picked;  // list index the installer picks before the change
        std::vector<platform::PortInfo> after;
        std::vector<std::string> entries;
        std::string selected;
        std::vector<std::string> left_alone;  // entries neither moved nor rebuilt
    } cases[] = {
        {"one in before the selection, one out after it, one described anew",
         {s0, s4, usb0},
         std::nullopt,
         {pts3, s0_named, usb0},
         {"/dev/pts/3 - Pseudo-terminal", "/dev/ttyS0 - 16550A", "/dev/ttyUSB0 - FT232R USB UART"},
         "/dev/ttyUSB0",
         {"/dev/ttyS0", "/dev/ttyUSB0"}},
        {"a pick by hand stays on its port while a cable comes before it",
         {s0, usb0},
         0,
         {acm0, s0, usb0},
         {"/dev/ttyACM0 - CP2102 USB to UART", "/dev/ttyS0 - n/a", "/dev/ttyUSB0 - FT232R USB UART"},
         "/dev/ttyS0",
         {"/dev/ttyS0", "/dev/ttyUSB0"}},
        {"the dialog's own choice stays on its port when others come and go",
         {s0, s4, usb0},
         std::nullopt,
         {pts3, usb0},
         {"/dev/pts/3 - Pseudo-terminal", "/dev/ttyUSB0 - FT232R USB UART"},
         "/dev/ttyUSB0",
         {"/dev/ttyUSB0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        now = c.before;
        auto dialog = make_scripted();
        std::vector<std::string> seen_entries;
        std::string seen_selected;
        std::vector<std::string> seen_alone;
        // Set in the first step, together with the change, so the 3 s do not include the time it
        // takes to build and show the dialog.
        const auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
        std::function<void(SerialConfigDialog&)> wait = [&](SerialConfigDialog& d) {
            // Looks again until the entries are as expected or the time is up. After that it
            // records whatever is there, so a list that never changes fails the comparisons below.
            if (entries(d) != c.entries && std::chrono::steady_clock::now() < *deadline) {
                driver.then(wait);
                return;
            }
            seen_entries = entries(d);
            seen_selected = selected_port(d);
            seen_alone = marked(d);
            click(d.button_cancel);
        };
        driver.then([&](SerialConfigDialog& d) {
            // The order matters: the pick is made on the old list, the marks go on the old
            // entries, and only then does the lister's answer change.
            if (c.picked) pick(d, *c.picked);
            mark(d);
            now = c.after;
            *deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            driver.then(wait);
        });
        dialog->ShowModal();
        EXPECT_EQ(seen_entries, c.entries);
        EXPECT_EQ(seen_selected, c.selected);
        EXPECT_EQ(seen_alone, c.left_alone);
    }
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

#ifdef __WXGTK__
// Drops the port list down, or folds it up, as a click on it does.
void drop_down(wxChoice* choice, bool down) {
    using Toggle = void (*)(void*);
    // Looks the functions up in the GTK library already loaded into the process, so the test needs
    // no GTK headers. The lookup is done once, and a missing function gives null, which the ASSERT
    // below catches.
    static auto popup = reinterpret_cast<Toggle>(dlsym(RTLD_DEFAULT, "gtk_combo_box_popup"));
    static auto popdown = reinterpret_cast<Toggle>(dlsym(RTLD_DEFAULT, "gtk_combo_box_popdown"));
    ASSERT_TRUE(popup && popdown);
    (down ? popup : popdown)(choice->GetHandle());
}

// The entries must not move under the pointer while the list is dropped down.
TEST_F(SerialConfigRefreshTest, ADroppedDownListWaitsUntilItIsFoldedUp) {
    now = {{"/dev/ttyS0", "n/a", "n/a"}};
    const std::vector<std::string> before = {"/dev/ttyS0 - n/a"};
    const std::vector<std::string> after = {"/dev/ttyS0 - n/a", "/dev/ttyUSB0 - FT232R USB UART"};
    auto dialog = make_scripted();
    // `drop` opens the list and adds the cable, `down` lets time pass with the list open, and `up`
    // waits for the delayed update after folding. A `break` queues the next tick; the `return` in
    // `up` ends the chain.
    enum class Phase { drop, down, up } phase = Phase::drop;
    std::vector<std::string> while_down;
    std::vector<std::string> folded;
    std::chrono::milliseconds folded_after{0};
    std::chrono::steady_clock::time_point since;
    std::function<void(SerialConfigDialog&)> tick = [&](SerialConfigDialog& d) {
        const auto elapsed = std::chrono::steady_clock::now() - since;
        switch (phase) {
        case Phase::drop:  // a cable comes while the list is down
            drop_down(d.choice_port, true);
            // Added in the same tick that opens the list, so no listing can pick up the new port
            // while the list is still folded.
            now.push_back({"/dev/ttyUSB0", "FT232R USB UART", "USB VID:PID=0403:6001"});
            phase = Phase::down;
            since = std::chrono::steady_clock::now();
            break;
        case Phase::down:  // three ticks of the watch go by
            // Several listings have had time to find the new port by now, so an unchanged list
            // means that the update was held back, not that it was merely late.
            if (elapsed < std::chrono::milliseconds(3 * PORT_WATCH_MS)) break;
            while_down = entries(d);
            drop_down(d.choice_port, false);
            phase = Phase::up;
            since = std::chrono::steady_clock::now();
            break;
        case Phase::up:
            if (entries(d) != after && elapsed < std::chrono::seconds(3)) break;
            folded = entries(d);
            folded_after = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
            click(d.button_cancel);
            return;
        }
        driver.then(tick);
    };
    driver.then(tick);
    dialog->ShowModal();
    EXPECT_EQ(while_down, before);
    EXPECT_EQ(folded, after);
    // The held-back update must come with the normal watch after folding: two intervals, plus 200
    // ms for the driver's own ticks.
    EXPECT_LT(folded_after, std::chrono::milliseconds(2 * PORT_WATCH_MS + 200));
}
#endif

// Runs of digits compare as numbers, the rest as text. Equal names must give false both ways, as
// sorting requires. COM01 and COM1 have the same value but are different names, so one of them
// always comes first. The last row has 20 digits against 21: text order would put the "1" first,
// and a 64-bit integer would overflow.
TEST(PortOrderTest, NumbersCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"COM2", "COM10", true},
        {"COM10", "COM2", false},
        {"/dev/ttyUSB9", "/dev/ttyUSB10", true},
        {"/dev/ttyACM0", "/dev/ttyUSB0", true},
        {"/dev/ttyS1", "/dev/ttyS1", false},
        {"COM3", "COM3a", true},
        {"COM01", "COM1", true},  // equal value: a fixed order
        {"COM1", "COM01", false},
        {"COM99999999999999999999", "COM100000000000000000000", true},  // beyond any integer type
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(port_name_less(c.a, c.b), c.less);
    }
}

}  // namespace
}  // namespace ovrel::gui::test
