#include "app/gui/serial_config_dialog.h"
#include "tests/gui/gui_test_support.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ovrel::gui::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const Message no_devices{"No USB devices found\nPlease conect Vexcord and try again", "KSV NZ",
                         wxOK | wxICON_INFORMATION};
const Message no_port{"No COM Port selected", "Value Error", wxOK | wxICON_ERROR};
const Message bad_baudrate{"Baudrate must be a numeric value", "Value Error", wxOK | wxICON_ERROR};
const Message bad_timeout{"Timeout must be a numeric value", "Value Error", wxOK | wxICON_ERROR};

std::vector<platform::PortInfo> three_ports() {
    return {{"/dev/ttyUSB10", "FT232R USB UART", "USB VID:PID=0403:6001"},
            {"/dev/ttyUSB2", "CP2102 USB to UART", "USB VID:PID=10c4:ea60"},
            {"/dev/ttyS0", "n/a", "n/a"}};
}

class SerialConfigDialogTest : public ::testing::Test {
protected:
    std::unique_ptr<SerialConfigDialog> make(int show, std::vector<platform::PortInfo> ports) {
        return std::make_unique<SerialConfigDialog>(
            nullptr, -1, "ignored", serial, show, [ports] { return ports; }, recorder.fn());
    }

    std::vector<std::string> entries(const SerialConfigDialog& dialog) {
        std::vector<std::string> list;
        for (unsigned i = 0; i < dialog.choice_port->GetCount(); ++i) {
            list.push_back(to_utf8(dialog.choice_port->GetString(i)));
        }
        return list;
    }

    platform::PortSettings serial;
    MessageRecorder recorder;
    ModalDriver<SerialConfigDialog> driver;
};

TEST_F(SerialConfigDialogTest, NoPortSaysSoThenRefusesOkUntilCancelled) {
    serial.port = "/dev/ttyUSB0";
    auto dialog = make(0, {});
    EXPECT_THAT(recorder.messages(), ElementsAre(no_devices));  // before the dialog is shown
    EXPECT_EQ(dialog->choice_port->GetCount(), 0u);
    EXPECT_EQ(dialog->choice_port->GetSelection(), wxNOT_FOUND);

    bool open_after_ok = false;
    driver.then([](SerialConfigDialog& d) { click(d.button_ok); })
        .then([&](SerialConfigDialog& d) {
            open_after_ok = d.IsModal();
            click(d.button_cancel);
        });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);

    EXPECT_TRUE(open_after_ok);
    EXPECT_THAT(recorder.messages(), ElementsAre(no_devices, no_port));
    EXPECT_EQ(serial.port, "/dev/ttyUSB0");
}

TEST_F(SerialConfigDialogTest, PortsOnlyListsSortedPortsAndWritesTheName) {
    serial.baudrate = 9600;
    serial.timeout = 2.5;
    serial.rtscts = true;
    auto dialog = make(0, three_ports());

    EXPECT_EQ(dialog->GetTitle(), "Serial Port Configuration");
    EXPECT_THAT(entries(*dialog), ElementsAre("/dev/ttyS0 - n/a", "/dev/ttyUSB2 - CP2102 USB to UART",
                                              "/dev/ttyUSB10 - FT232R USB UART"));
    EXPECT_THAT(dialog->port_names(), ElementsAre("/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB10"));
    EXPECT_EQ(dialog->choice_port->GetSelection(), 0);  // no port chosen yet: the first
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
    EXPECT_EQ(serial.baudrate, 9600);
    ASSERT_TRUE(serial.timeout.has_value());
    EXPECT_EQ(*serial.timeout, 2.5);
    EXPECT_TRUE(serial.rtscts);
}

TEST_F(SerialConfigDialogTest, PreselectsTheCurrentPortOrTheFirstWhenItIsGone) {
    serial.port = "/dev/ttyUSB2";
    EXPECT_EQ(make(0, three_ports())->choice_port->GetSelection(), 1);
    serial.port = "/dev/ttyUSB7";  // unplugged since
    EXPECT_EQ(make(0, three_ports())->choice_port->GetSelection(), 0);
}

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
    EXPECT_EQ(dialog->combo_box_baudrate->GetCount(), platform::standard_baudrates().size());
    EXPECT_EQ(dialog->choice_databits->GetStringSelection(), "7");
    EXPECT_EQ(dialog->choice_stopbits->GetStringSelection(), "2");
    EXPECT_EQ(dialog->choice_parity->GetStringSelection(), "Even");
    EXPECT_TRUE(dialog->checkbox_timeout->GetValue());
    EXPECT_TRUE(dialog->text_ctrl_timeout->IsEnabled());
    EXPECT_EQ(dialog->text_ctrl_timeout->GetValue(), "0.5");
    EXPECT_FALSE(dialog->checkbox_rtscts->GetValue());
    EXPECT_TRUE(dialog->checkbox_xonxoff->GetValue());

    serial.baudrate = 115200;
    serial.timeout.reset();
    auto standard = make(SHOW_ALL, three_ports());
    EXPECT_EQ(standard->combo_box_baudrate->GetStringSelection(), "115200");
    EXPECT_FALSE(standard->checkbox_timeout->GetValue());
    EXPECT_FALSE(standard->text_ctrl_timeout->IsEnabled());
}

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

TEST(PortOrderTest, NumbersCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"COM2", "COM10", true},          {"COM10", "COM2", false},
        {"/dev/ttyUSB9", "/dev/ttyUSB10", true},
        {"/dev/ttyACM0", "/dev/ttyUSB0", true},
        {"/dev/ttyS1", "/dev/ttyS1", false},
        {"COM3", "COM3a", true},          {"COM01", "COM1", true},  // equal value: a fixed order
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
