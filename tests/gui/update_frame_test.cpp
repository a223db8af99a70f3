#include "app/form/form_fields.h"
#include "app/form/profile.h"
#include "app/form/settings_json.h"
#include "app/form/review.h"
#include "app/gui/pictures.h"
#include "app/gui/settings_panel.h"
#include "app/gui/update_frame.h"
#include "app/workflow/machine_messages.h"
#include "common/diagnostics.h"
#include "module_link/cfg.h"
#include "ovrel/build_settings.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/screen_capture.h"
#include "tests/support/files.h"
#include "tests/support/gui_call_clock.h"
#include "tests/support/temp_dir.h"
#include "tools/virtual_module/virtual_module.h"

#include <wx/base64.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/weakref.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>
#include <type_traits>
#include <variant>

#include <sys/stat.h>

namespace ovrel::gui::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// The machine's pauses, twenty times shorter: a read-out takes a fraction of
// a second and the waiting states still do not spin. A test can also hold
// the run's thread in its next pause, past a stop, to see what the window
// does while that thread has not yet ended, on however loaded a machine.
class FastSleeper : public Sleeper {
public:
    using Sleeper::sleep_for;
    void sleep_for(std::chrono::duration<double> seconds, std::stop_token stop) override {
        {
            std::unique_lock lock(mutex_);
            if (hold_) {
                holding_ = true;
                // Bounded: a window that waits for the thread still gets it.
                changed_.wait_for(lock, std::chrono::seconds(5), [this] { return !hold_; });
                holding_ = false;
                return;
            }
        }
        real_sleeper().sleep_for(std::chrono::duration<double>(seconds.count() / 20), stop);
    }

    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    bool holding_ = false;
};

std::string text(wxTextCtrl* field) { return to_utf8(field->GetValue()); }

// The form's controls, by the keys of its table of fields.
template <class Control>
Control* form_control(UpdateFrame& f, const char* key) {
    auto* control = dynamic_cast<Control*>(f.settings().control(key));
    if (!control) ADD_FAILURE() << "the form has no control " << key << " of the kind asked for";
    return control;
}
wxTextCtrl* text_field(UpdateFrame& f, const char* key) { return form_control<wxTextCtrl>(f, key); }
wxCheckBox* check_box(UpdateFrame& f, const char* key) { return form_control<wxCheckBox>(f, key); }
wxComboBox* format_box(UpdateFrame& f) { return form_control<wxComboBox>(f, "monitorFormat"); }

// Picks `port` in the port dialog's list, as a click in the list would.
void choose_port(SerialConfigDialog& d, const std::string& port) {
    const auto& names = d.port_names();
    const auto found = std::find(names.begin(), names.end(), port);
    if (found == names.end()) {
        ADD_FAILURE() << port << " is not listed";
        return;
    }
    d.choice_port->SetSelection(static_cast<int>(found - names.begin()));
    wxCommandEvent picked(wxEVT_CHOICE, d.choice_port->GetId());
    picked.SetEventObject(d.choice_port);
    d.choice_port->ProcessWindowEvent(picked);
}

int settings_item(UpdateFrame& f) { return f.GetMenuBar()->FindMenuItem("File", "Settings..."); }

// File, Settings... as the menu sends it.
void choose_settings(UpdateFrame& f) {
    wxCommandEvent event(wxEVT_MENU, settings_item(f));
    event.SetEventObject(&f);
    f.ProcessWindowEvent(event);
}

// Whether File, Settings... is offered, after the menus have been brought up
// to date as they are before they open.
bool settings_offered(UpdateFrame& f) {
    f.GetMenuBar()->UpdateMenus();
    return f.GetMenuBar()->IsEnabled(settings_item(f));
}

class UpdateFrameTest : public ::testing::Test {
protected:
    void SetUp() override { cfg::LOGGED_IN = false; }

    void TearDown() override {
        if (frame_) {
            frame_->Close();
            EXPECT_TRUE(pump_until([&] { return !frame_; })) << "the window did not go away";
        }
        cfg::LOGGED_IN = false;
    }

    // Start-up without a cloud; every step leaves its name in `steps`.
    StartupServices stub_startup() {
        StartupServices startup;
        startup.splash = [this](wxWindow*, const wxBitmapBundle& logo) {
            steps.push_back("splash");
            // 800 pixels, and 1600 for a screen scaled to 200 %.
            splash_logo_ok = logo.IsOk() && logo.GetDefaultSize() == wxSize(800, 800) &&
                             logo.GetBitmap(wxSize(1600, 1600)).GetWidth() == 1600;
        };
        startup.sign_in_loop = [this](wxWindow*, const MessageFn&) {
            steps.push_back("sign-in");
            cfg::LOGGED_IN = true;
        };
        startup.fetch_latest_firmware = [this](wxWindow*, const MessageFn&) {
            steps.push_back("firmware");
            return latest_firmware;
        };
        startup.user_name = [this] {
            steps.push_back("user");
            return std::make_pair(std::string("Ann"), std::string("Lee"));
        };
        startup.start_refresh = [this](WorkerMessageFn message) {
            steps.push_back("refresh");
            refresh_message = std::move(message);
        };
        startup.stop_refresh = [this] { steps.push_back("stop refresh"); };
        return startup;
    }

    // The port dialog of start-up gets OK, and then `more` when it stays open.
    UpdateFrame& make_frame(const std::vector<platform::PortInfo>& ports = {{"/dev/ttyUSB0", "FT232R", "n/a"}},
                            const std::function<void(SerialConfigDialog&)>& more = nullptr) {
        FrameServices services;
        services.startup = stub_startup();
        services.message = recorder.fn();
        // Worker messages through the recorder too, unless a test is about
        // the window's own closable boxes.
        services.closable_worker_messages = closable_worker_messages;
        listed_ports = ports;
        services.list_ports = [this] { return listed_ports; };
        services.sleeper = &sleeper;
        services.update = update_services;
        services.choose_support_log_path = [this](wxWindow*) { return support_log_path; };
        services.choose_profile_export = [this](wxWindow*) { return profile_export; };
        services.choose_profile_import = [this](wxWindow*) { return profile_import; };
        services.module_snapshots = [this](const std::string& serial) {
            snapshots_asked.push_back(serial);
            return module_snapshots;
        };
        services.choose_snapshot = [this](const std::vector<form::RestoreRow>& rows, const std::string&, wxWindow*) {
            restore_rows_shown.push_back(rows);
            return snapshot_choice;
        };
        services.question = [this](const wxString& text, const wxString& caption, wxWindow*) {
            questions.push_back({to_utf8(text), to_utf8(caption), 0});
            return question_answer;
        };
        services.review = [this](const form::Review& review, wxWindow*) {
            reviews.push_back(review);
            if (review_answers.empty()) {
                ADD_FAILURE() << "a save was reviewed with no answer queued";
                return false;
            }
            const bool write = review_answers.front();
            review_answers.pop_front();
            return write;
        };
        port_dialog.then([this](SerialConfigDialog& d) {
            steps.push_back("port dialog");
            click(d.button_ok);
        });
        if (more) port_dialog.then(more);
        frame_ = new UpdateFrame(nullptr, "Pellomar", std::move(services));
        frame_->start();
        pump();
        return *frame_;
    }

    UpdateFrame& frame() { return *frame_; }

    ovrel::test::ScopedWorkdir workdir_{"ovrel-gui"};
    FastSleeper sleeper;
    MessageRecorder recorder;
    ModalDriver<SerialConfigDialog> port_dialog;
    // What the port dialog finds; a test may plug in another cable later.
    std::vector<platform::PortInfo> listed_ports;
    std::vector<std::string> steps;
    std::optional<FirmwareDescription> latest_firmware =
        FirmwareDescription{"QV-2.5.0", "https://device.example.invalid/fw", {}};
    std::optional<std::string> support_log_path;        // the installer's choice in the save dialog
    std::optional<ProfileExportChoice> profile_export;  // ... in Export settings' save dialog
    std::optional<std::string> profile_import;          // ... in Import settings' open dialog
    // File, Restore settings...: what the store gives, the serial numbers it
    // was asked for, the rows the dialog showed and the installer's choice.
    ModuleSnapshots module_snapshots;
    std::vector<std::string> snapshots_asked;
    std::vector<std::vector<form::RestoreRow>> restore_rows_shown;
    std::optional<std::int64_t> snapshot_choice;
    // Every Yes/No question the window asked, and the answer to all of them.
    std::vector<Message> questions;
    bool question_answer = false;
    // Every save's review, and the installer's answers to them in turn
    // (true: Write to module).
    std::vector<form::Review> reviews;
    std::deque<bool> review_answers;
    bool splash_logo_ok = false;
    bool closable_worker_messages = false;
    WorkerMessageFn refresh_message;
    UpdateServices update_services;  // none by default: Update firmware fails with the cloud message
    wxWeakRef<UpdateFrame> frame_;
};

TEST_F(UpdateFrameTest, StartUpRunsItsStepsInOrderAndShowsTheInitialForm) {
    UpdateFrame& f = make_frame();

    EXPECT_THAT(steps, ElementsAre("splash", "sign-in", "firmware", "port dialog", "user", "refresh"));
    EXPECT_TRUE(splash_logo_ok);
    EXPECT_TRUE(f.IsShown());
    EXPECT_EQ(f.GetTitle(), "Ovrel Control Config Tool");
    EXPECT_EQ(f.GetStatusBar()->GetStatusText(), "Logged in as Ann Lee");
    EXPECT_EQ(f.machine().current_port(), "/dev/ttyUSB0");
    EXPECT_EQ(text(f.latest_firmware_field()), "QV-2.5.0");
    EXPECT_THAT(recorder.messages(), IsEmpty());

    // Network: DHCP on, the record's starting addresses, greyed out.
    EXPECT_TRUE(check_box(f, "dhcp")->GetValue());
    const std::pair<wxTextCtrl*, const char*> addresses[] = {
        {text_field(f, "staticAddress"), "192.168.1.100"}, {text_field(f, "subnetMask"), "255.255.25.0"},
        {text_field(f, "primaryGateway"), "192.168.1.1"},  {text_field(f, "secondaryGateway"), "192.168.1.254"},
        {text_field(f, "primaryDNS"), "8.8.8.8"},          {text_field(f, "secondaryDNS"), "8.8.4.4"},
    };
    for (const auto& [field, value] : addresses) {
        SCOPED_TRACE(value);
        EXPECT_EQ(text(field), value);
        EXPECT_FALSE(field->IsEnabled());
    }
    EXPECT_FALSE(f.settings().network_password_field()->IsShown());
    EXPECT_FALSE(f.settings().network_password_label()->IsShown());
    EXPECT_EQ(text(f.settings().network_password_field()), network_settings().password);

    // Monitoring: off, empty, greyed out; the format box empty.
    EXPECT_FALSE(check_box(f, "monitorEnabled")->GetValue());
    EXPECT_EQ(format_box(f)->GetValue(), "");
    EXPECT_FALSE(format_box(f)->IsEnabled());
    for (wxTextCtrl* field :
         {text_field(f, "accountCode"), text_field(f, "primaryPoll"), text_field(f, "secondaryPoll"),
          text_field(f, "primaryMonitorIp"), text_field(f, "secondaryMonitorIp"), text_field(f, "primaryMonitorPort"),
          text_field(f, "secondaryMonitorPort"), text_field(f, "pollTimeMinutes"), text_field(f, "pollTimeHours"),
          text_field(f, "monitorUser"), text_field(f, "monitorPass")}) {
        EXPECT_EQ(text(field), "");
        EXPECT_FALSE(field->IsEnabled());
    }

    // Identity and versions: shown, never edited.
    for (wxTextCtrl* field : {f.settings().mac_field(), f.settings().serial_number_field(), f.module_firmware_field(),
                              f.latest_firmware_field()}) {
        EXPECT_FALSE(field->IsEnabled());
    }
    EXPECT_TRUE(f.connect_button()->IsEnabled());
    EXPECT_FALSE(f.save_button()->IsEnabled());
    EXPECT_FALSE(f.update_button()->IsEnabled());
    EXPECT_TRUE(check_box(f, "dhcp")->IsEnabled());
    EXPECT_TRUE(check_box(f, "monitorEnabled")->IsEnabled());
}

TEST_F(UpdateFrameTest, ControlsCarryTheirTextsLimitsAndLooks) {
    UpdateFrame& f = make_frame();

    const std::pair<wxTextCtrl*, int> limits[] = {
        {text_field(f, "staticAddress"), 15},        {text_field(f, "subnetMask"), 15},
        {text_field(f, "primaryGateway"), 15},       {text_field(f, "secondaryGateway"), 15},
        {text_field(f, "primaryDNS"), 15},           {text_field(f, "secondaryDNS"), 15},
        {f.settings().network_password_field(), 16}, {text_field(f, "accountCode"), 0},
        {text_field(f, "primaryMonitorIp"), 32},     {text_field(f, "secondaryMonitorIp"), 32},
        {text_field(f, "primaryPoll"), 3},           {text_field(f, "secondaryPoll"), 3},
        {text_field(f, "primaryMonitorPort"), 5},    {text_field(f, "secondaryMonitorPort"), 5},
        {text_field(f, "pollTimeHours"), 2},         {text_field(f, "pollTimeMinutes"), 2},
        {text_field(f, "monitorUser"), 16},          {text_field(f, "monitorPass"), 16},
    };
    set_check(check_box(f, "dhcp"), false);
    set_check(check_box(f, "monitorEnabled"), true);
    for (const auto& [field, limit] : limits) {
        SCOPED_TRACE(to_utf8(field->GetName()) + " limit " + std::to_string(limit));
        field->ChangeValue("");
        type_text(field, std::string(40, '7'));
        EXPECT_EQ(field->GetValue().length(), limit == 0 ? 40u : static_cast<size_t>(limit));
    }
    EXPECT_TRUE(f.settings().network_password_field()->HasFlag(wxTE_PASSWORD));
    EXPECT_FALSE(text_field(f, "monitorPass")->HasFlag(wxTE_PASSWORD));

    // A longer value that the program puts in stays whole; the installer can
    // shorten it but not lengthen it.
    const std::string host = "receiver-with-a-long-name.example.com";
    text_field(f, "primaryMonitorIp")->ChangeValue(host);
    EXPECT_EQ(text(text_field(f, "primaryMonitorIp")), host);
    type_text(text_field(f, "primaryMonitorIp"), "x");
    EXPECT_EQ(text(text_field(f, "primaryMonitorIp")), host);
    text_field(f, "primaryMonitorIp")->Remove(0, 9);
    EXPECT_EQ(text(text_field(f, "primaryMonitorIp")), host.substr(9));

    EXPECT_EQ(format_box(f)->GetCount(), 2u);
    EXPECT_EQ(format_box(f)->GetString(0), "CSV IP");
    EXPECT_EQ(format_box(f)->GetString(1), "PATRIOT LS30");
    EXPECT_EQ(f.settings().group_heading(form::FieldGroup::network)->GetLabel(), "Network Config");
    EXPECT_EQ(f.settings().group_heading(form::FieldGroup::monitoring)->GetLabel(), "Monitoring Config");
    EXPECT_EQ(f.settings().label("monitorEnabled")->GetLabel(), "Enable CID Monitoring");
    EXPECT_EQ(f.module_firmware_label()->GetLabel(), "Module Firmware: ");

    const int base = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetPointSize();
    EXPECT_EQ(f.settings().group_heading(form::FieldGroup::network)->GetFont().GetPointSize(), base + 5);
    EXPECT_EQ(f.settings().group_heading(form::FieldGroup::network)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(f.settings().group_heading(form::FieldGroup::monitoring)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    for (wxButton* button : {f.save_button(), f.connect_button(), f.update_button()}) {
        SCOPED_TRACE(to_utf8(button->GetLabel()));
        EXPECT_EQ(button->GetSize(), wxSize(250, 50));
        // Blue with white text while it can be pressed (the greyed look is
        // checked on the screen below).
        const bool on = button->IsEnabled();
        EXPECT_EQ(button->GetBackgroundColour(), on ? wxColour(51, 153, 255) : WorkflowButton::disabled_background());
        EXPECT_EQ(button->GetForegroundColour(), on ? *wxWHITE : WorkflowButton::disabled_text());
        EXPECT_EQ(button->GetFont().GetPointSize(), base + 5);
        EXPECT_NE(button->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    }
    // The texts shown, and the letters Alt presses them with.
    EXPECT_EQ(f.save_button()->GetLabelText(), "Save config");
    EXPECT_EQ(f.connect_button()->GetLabelText(), "Connect");
    EXPECT_EQ(f.update_button()->GetLabelText(), "Update firmware");
    EXPECT_EQ(f.save_button()->GetLabel(), "&Save config");
    EXPECT_EQ(f.connect_button()->GetLabel(), "&Connect");
    EXPECT_EQ(f.update_button()->GetLabel(), "&Update firmware");
    EXPECT_EQ(f.save_button()->GetId(), ID_SAVE_CHANGES);
    EXPECT_EQ(f.connect_button()->GetId(), ID_CONNECT);
    EXPECT_EQ(f.update_button()->GetId(), ID_UPDATE);
    EXPECT_EQ(f.progress_gauge()->GetRange(), 100);
    EXPECT_EQ(f.progress_gauge()->GetSize().GetWidth(), 250);

    wxMenuBar* bar = f.GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Help");
    const int settings = bar->FindMenuItem("File", "Settings...");
    ASSERT_NE(settings, wxNOT_FOUND);
    EXPECT_EQ(bar->FindItem(settings)->GetItemLabel(), "&Settings...\tCtrl-H");
    EXPECT_EQ(bar->FindItem(settings)->GetHelp(), "Serial port settings");
    EXPECT_NE(bar->FindItem(wxID_EXIT), nullptr);
    EXPECT_NE(bar->FindItem(wxID_ABOUT), nullptr);
}

// What the cloud says of the release is shown under the latest version, the
// whole note as a tooltip; the version field itself is as it was.
TEST_F(UpdateFrameTest, TheLatestReleaseIsDescribedBesideItsVersion) {
    struct Case {
        const char* name;
        std::optional<FirmwareDescription> latest;
        const char* line;
        const char* tooltip;
    };
    const Case cases[] = {
        {"facts given",
         FirmwareDescription{"QV-2.6.0",
                             "https://device.example.invalid/fw",
                             {"2026-11-30", 421888, "Faster polling\nFixes the DNS fallback"}},
         "Released 2026-11-30, 412 KB. What's new: Faster polling",
         "Released 2026-11-30, 412 KB\n\nFaster polling\nFixes the DNS fallback"},
        {"no facts", FirmwareDescription{"QV-2.6.0", "https://device.example.invalid/fw", {}}, "", ""},
        {"no description", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        latest_firmware = c.latest;
        UpdateFrame& f = make_frame();
        EXPECT_EQ(text(f.latest_firmware_field()), c.latest ? "QV-2.6.0" : "");
        std::string line = to_utf8(f.release_info()->GetLabelText());
        std::replace(line.begin(), line.end(), '\n', ' ');  // wrapped to the column
        EXPECT_EQ(line, c.line);
        for (wxWindow* window :
             {static_cast<wxWindow*>(f.release_info()), static_cast<wxWindow*>(f.latest_firmware_label())}) {
            wxToolTip* tip = window->GetToolTip();
            EXPECT_EQ(tip ? to_utf8(tip->GetTip()) : std::string(), c.tooltip);
        }
        f.Close();
        ASSERT_TRUE(pump_until([&] { return !frame_; }));
    }
}

TEST_F(UpdateFrameTest, SupportLogHoldsTheFactsAndWhatWasPrinted) {
    UpdateFrame& f = make_frame();
    diag("a line printed before the log is saved");
    const auto choose_support_log = [&f] {
        wxCommandEvent event(wxEVT_MENU, f.GetMenuBar()->FindMenuItem("Help", "Save support log..."));
        event.SetEventObject(&f);
        f.ProcessWindowEvent(event);
    };
    ASSERT_NE(f.GetMenuBar()->FindMenuItem("Help", "Save support log..."), wxNOT_FOUND);
    const std::string saved = "support.txt";
    const struct {
        const char* name;
        std::optional<std::string> path;
        bool written;
        std::vector<Message> messages;
    } cases[] = {
        {"saved",
         saved,
         true,
         {Message{"The support log was saved to:\nsupport.txt\n", "KSV NZ", wxOK | wxICON_INFORMATION}}},
        {"cancelled", std::nullopt, false, {}},
        {"a folder that does not exist",
         "no-such-folder/support.txt",
         false,
         {Message{"Could not save the support log.\nChoose another folder and try again.\n", "KSV NZ",
                  wxOK | wxICON_INFORMATION}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(saved);
        const std::size_t before = recorder.messages().size();
        support_log_path = c.path;
        choose_support_log();
        EXPECT_EQ(std::filesystem::exists(saved), c.written);
        const auto& all = recorder.messages();
        EXPECT_EQ(std::vector<Message>(all.begin() + static_cast<long>(before), all.end()), c.messages);
    }

    support_log_path = saved;
    choose_support_log();
    std::ifstream in(saved, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.rfind("Ovrel Control Config Tool support log\nProgram version: 1.0.0\nOperating system: ", 0), 0u)
        << log.substr(0, 200);
    EXPECT_THAT(log, ::testing::HasSubstr("\nSerial port: /dev/ttyUSB0\nSaved: "));
    EXPECT_THAT(log, ::testing::HasSubstr("\nWhat the program printed since it started:\n"));
    EXPECT_THAT(log, ::testing::HasSubstr("\na line printed before the log is saved\n"));
    EXPECT_EQ(log.find("Operating system: (none)"), std::string::npos);
}

TEST_F(UpdateFrameTest, PicturesAreWrittenAndTheIconFileRemoved) {
    UpdateFrame& f = make_frame();
    EXPECT_TRUE(f.GetIcons().GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).IsOk());
    EXPECT_FALSE(wxFileName::FileExists("icon.gif"));
    ASSERT_TRUE(wxFileName::FileExists("Logo.png"));
    wxImage logo("Logo.png", wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(logo.IsOk());
    EXPECT_EQ(logo.GetWidth(), 800);
    EXPECT_EQ(logo.GetHeight(), 800);
    EXPECT_FALSE(logo.HasAlpha());

    // The carried PNGs: colour type 2 (RGB) for the logo, 3 (palette) for the icon.
    const wxMemoryBuffer logo_bytes = wxBase64Decode(ovrelLogoString);
    const wxMemoryBuffer icon_bytes = wxBase64Decode(ovrelCloudIconString);
    ASSERT_GT(logo_bytes.GetDataLen(), 26u);
    ASSERT_GT(icon_bytes.GetDataLen(), 26u);
    EXPECT_EQ(static_cast<const unsigned char*>(logo_bytes.GetData())[25], 2);
    EXPECT_EQ(static_cast<const unsigned char*>(icon_bytes.GetData())[25], 3);

    // Byte for byte the committed pictures: the Base64 made at build time
    // decodes to exactly them, and Logo.png is written as carried.
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string logo_png = bytes(OVREL_PICTURES_DIR "/logo.png");
    const std::string icon_png = bytes(OVREL_PICTURES_DIR "/icon.png");
    ASSERT_FALSE(logo_png.empty());
    ASSERT_FALSE(icon_png.empty());
    EXPECT_EQ(std::string(static_cast<const char*>(logo_bytes.GetData()), logo_bytes.GetDataLen()), logo_png);
    EXPECT_EQ(std::string(static_cast<const char*>(icon_bytes.GetData()), icon_bytes.GetDataLen()), icon_png);
    EXPECT_EQ(bytes("Logo.png"), logo_png);
}

TEST_F(UpdateFrameTest, ReadOnlyWorkingDirectoryStillGivesThePictures) {
    ovrel::test::WorkingDirectory unwritable("/proc");  // no file can be made here, not even by root
    UpdateFrame& f = make_frame();
    ASSERT_EQ(f.GetIcons().GetIconCount(), 1 + large_icon_strings().size());
    EXPECT_TRUE(f.GetIcons().GetIconByIndex(0).IsOk());
    EXPECT_TRUE(splash_logo_ok);
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

// Whoever may write to the working folder may plant a link or a FIFO under
// the pictures' names: the link's target is not overwritten, and the FIFO,
// which an open for writing waits on for ever, does not hold start-up.
TEST_F(UpdateFrameTest, PlantedLinksAndFifosUnderThePicturesNamesAreReplaced) {
    ovrel::test::TempDir elsewhere;
    const std::filesystem::path target = elsewhere.path() / "installer-file";
    ovrel::test::write_file(target, "the installer's own");
    std::filesystem::create_symlink(target, "Logo.png");
    ASSERT_EQ(::mkfifo("icon.gif", 0644), 0);

    UpdateFrame& f = make_frame();
    EXPECT_TRUE(f.GetIcons().GetIconByIndex(0).IsOk());
    EXPECT_EQ(ovrel::test::read_file(target), "the installer's own");
    EXPECT_FALSE(std::filesystem::is_symlink("Logo.png"));
    EXPECT_TRUE(wxImage("Logo.png", wxBITMAP_TYPE_PNG).IsOk());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("icon.gif")));
}

// The form is made from its table of fields: each field's control beside its
// label, the rows in the table's order (the two halves of the poll time side
// by side under their heading), the module's identity between DHCP and the
// static address, and each control read into its own member of the form.
TEST_F(UpdateFrameTest, EveryFieldOfTheTableHasItsRowAndItsMember) {
    UpdateFrame& f = make_frame();
    SettingsPanel& form = f.settings();
    const form::FormValues defaults;
    const form::FormField* previous = nullptr;
    int index = 0;
    for (const form::FormField& field : form::form_fields()) {
        SCOPED_TRACE(std::string(field.key));
        wxStaticText* label = form.label(field.key);
        wxWindow* control = form.control(field.key);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(to_utf8(label->GetLabel()), field.label);
        const wxRect at = label->GetRect();
        const wxRect beside = control->GetRect();
        EXPECT_GT(beside.GetLeft(), at.GetRight());
        EXPECT_TRUE(at.GetTop() < beside.GetBottom() && beside.GetTop() < at.GetBottom()) << "not on its label's row";
        if (previous && previous->group == field.group) {
            const wxRect above = form.label(previous->key)->GetRect().Union(form.control(previous->key)->GetRect());
            if (field.beside_previous) {
                EXPECT_EQ(at.GetTop(), above.GetTop());
                EXPECT_GT(at.GetLeft(), above.GetRight());
            } else {
                EXPECT_GT(at.GetTop(), above.GetBottom());
            }
        }
        if (!field.heading.empty()) {
            ASSERT_NE(form.heading(field.key), nullptr);
            EXPECT_EQ(to_utf8(form.heading(field.key)->GetLabel()), field.heading);
            EXPECT_LT(form.heading(field.key)->GetRect().GetBottom(), at.GetTop());
        }
        // A value of its own in every control.
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(defaults.*member)>, bool>) {
                    set_check(dynamic_cast<wxCheckBox*>(control), !(defaults.*member));
                } else {
                    dynamic_cast<wxTextEntry*>(control)->ChangeValue("value " + std::to_string(index));
                }
            },
            field.member);
        previous = &field;
        ++index;
    }
    const wxRect dhcp = form.label("dhcp")->GetRect();
    const wxRect mac = form.mac_field()->GetRect();
    const wxRect serial = form.serial_number_field()->GetRect();
    EXPECT_LT(dhcp.GetBottom(), mac.GetTop());
    EXPECT_LT(mac.GetBottom(), serial.GetTop());
    EXPECT_LT(serial.GetBottom(), form.label("staticAddress")->GetRect().GetTop());
    EXPECT_GT(form.label("monitorEnabled")->GetRect().GetLeft(), form.control("secondaryDNS")->GetRect().GetRight());

    const form::FormValues values = form.formValues();
    index = 0;
    for (const form::FormField& field : form::form_fields()) {
        SCOPED_TRACE(std::string(field.key));
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(values.*member)>, bool>) {
                    EXPECT_EQ(values.*member, !(defaults.*member));
                } else {
                    EXPECT_EQ(values.*member, "value " + std::to_string(index));
                }
            },
            field.member);
        ++index;
    }
}

TEST_F(UpdateFrameTest, CheckBoxesSwitchTheirFieldsWithoutAModule) {
    UpdateFrame& f = make_frame();
    set_check(check_box(f, "dhcp"), false);
    for (wxTextCtrl* field :
         {text_field(f, "staticAddress"), text_field(f, "subnetMask"), text_field(f, "primaryGateway"),
          text_field(f, "secondaryGateway"), text_field(f, "primaryDNS"), text_field(f, "secondaryDNS")}) {
        EXPECT_TRUE(field->IsEnabled());
    }
    set_check(check_box(f, "monitorEnabled"), true);
    const std::initializer_list<wxWindow*> monitoring = {
        text_field(f, "accountCode"),        format_box(f),
        text_field(f, "primaryPoll"),        text_field(f, "secondaryPoll"),
        text_field(f, "primaryMonitorIp"),   text_field(f, "secondaryMonitorIp"),
        text_field(f, "primaryMonitorPort"), text_field(f, "secondaryMonitorPort"),
        text_field(f, "pollTimeMinutes"),    text_field(f, "pollTimeHours"),
        text_field(f, "monitorUser"),        text_field(f, "monitorPass")};
    for (wxWindow* field : monitoring) EXPECT_TRUE(field->IsEnabled());

    set_check(check_box(f, "dhcp"), true);
    set_check(check_box(f, "monitorEnabled"), false);
    EXPECT_FALSE(text_field(f, "staticAddress")->IsEnabled());
    EXPECT_FALSE(text_field(f, "secondaryDNS")->IsEnabled());
    for (wxWindow* field : monitoring) EXPECT_FALSE(field->IsEnabled());
    EXPECT_TRUE(f.settings().heading("pollTimeHours")->IsEnabled());
}

TEST_F(UpdateFrameTest, UpdateValuesFromAWorkerShowsCopiesTakenAtTheCall) {
    UpdateFrame& f = make_frame();
    format_box(f)->ChangeValue("PATRIOT LS30");
    text_field(f, "secondaryMonitorIp")->ChangeValue("10.9.9.9");  // from a module read earlier

    network_settings net;
    net.dhcp_enabled = false;
    net.static_ip_address = "10.0.0.5";
    net.password = "654321";
    monitor_settings mon;
    mon.monitoring_enabled = true;
    mon.account_code = "1234";
    mon.monitor_format = "1";
    mon.primary_monitoring_ip = "0.0.0.0";
    mon.primary_monitoring_url = "rx.example.com";
    mon.poll_hours = "24";
    std::thread worker([&] {
        f.view().updateValues(mon, net);
        f.view().checkDhcp();
        f.view().checkMonEnabled();
        // Changed after the call: the window must show what was given.
        mon.account_code = "9999";
        net.static_ip_address = "changed";
    });
    worker.join();
    pump();

    EXPECT_FALSE(check_box(f, "dhcp")->GetValue());
    EXPECT_EQ(text(text_field(f, "staticAddress")), "10.0.0.5");
    EXPECT_TRUE(text_field(f, "staticAddress")->IsEnabled());
    EXPECT_TRUE(check_box(f, "monitorEnabled")->GetValue());
    EXPECT_EQ(text(text_field(f, "accountCode")), "1234");
    EXPECT_TRUE(text_field(f, "accountCode")->IsEnabled());
    EXPECT_EQ(format_box(f)->GetValue(), "CSV IP");
    EXPECT_EQ(text(text_field(f, "primaryMonitorIp")), "rx.example.com");
    EXPECT_EQ(text(text_field(f, "secondaryMonitorIp")), "");  // this module has none
    EXPECT_EQ(text(text_field(f, "pollTimeHours")), "24");
    EXPECT_EQ(text(f.settings().network_password_field()), "654321");

    mon.monitor_format = "3";         // no name for it: the box shows the code
    f.view().updateValues(mon, net);  // on the GUI thread: at once
    EXPECT_EQ(format_box(f)->GetValue(), "3");
    EXPECT_EQ(text(text_field(f, "accountCode")), "9999");
}

TEST_F(UpdateFrameTest, BytesThatAreNotUtf8AreShownAsEscapesAndReadBackAsTheBytes) {
    UpdateFrame& f = make_frame();
    network_settings net;
    net.secondary_dns = "8.8.\xff.4";
    monitor_settings mon;
    mon.primary_monitoring_url =
        "rx\xe4"
        "1.example.com";
    mon.poll_hours = "2\xc3";
    f.view().updateValues(mon, net);

    EXPECT_EQ(text(text_field(f, "secondaryDNS")), "8.8.\\xFF.4");
    EXPECT_EQ(text(text_field(f, "primaryMonitorIp")), "rx\\xE41.example.com");
    EXPECT_EQ(text(text_field(f, "pollTimeHours")), "2\\xC3");
    const form::FormValues typed = form::typed_form(f.settings().formValues());
    EXPECT_EQ(typed.secondaryDNS, net.secondary_dns);
    EXPECT_EQ(typed.primaryMonitorIp, mon.primary_monitoring_url);
    EXPECT_EQ(typed.pollTimeHours, mon.poll_hours);
}

TEST_F(UpdateFrameTest, ViewCallsFromAWorkerAreCarriedOutInCallOrder) {
    UpdateFrame& f = make_frame();
    std::thread worker([&] {
        f.view().SetStatusText("Get FW");
        f.view().setGauge(5);
        f.view().showModuleFirmware("QV-2.4.1\n");
        f.view().enableSave(true);
        f.view().enableUpdate(true);
        f.view().enableConnect(false);
        f.view().setGauge(90);
        f.view().SetStatusText("Connected");
        f.view().enableSave(false);
    });
    worker.join();
    EXPECT_EQ(f.GetStatusBar()->GetStatusText(), "Logged in as Ann Lee");  // nothing yet: all posted
    pump();

    EXPECT_EQ(f.GetStatusBar()->GetStatusText(), "Connected");
    EXPECT_EQ(f.progress_gauge()->GetValue(), 90);
    EXPECT_FALSE(f.save_button()->IsEnabled());
    EXPECT_TRUE(f.update_button()->IsEnabled());
    EXPECT_FALSE(f.connect_button()->IsEnabled());
    EXPECT_EQ(text(f.module_firmware_field()), "QV-2.4.1");  // shown without the reply's line end
}

TEST_F(UpdateFrameTest, ShowMessageBlocksOnlyItsCallerUntilDismissed) {
    UpdateFrame& f = make_frame();
    std::atomic<bool> returned{false};
    bool caller_waited = false;
    recorder.on_show = [&](const Message&) { caller_waited = !returned; };
    std::thread worker([&] {
        f.view().showMessage("Failed to get MAC.\n");
        returned = true;
    });
    EXPECT_TRUE(pump_until([&] { return returned.load(); }));
    worker.join();

    EXPECT_TRUE(caller_waited);
    EXPECT_THAT(recorder.messages(), ElementsAre(Message{"Failed to get MAC.\n", "KSV NZ", wxOK | wxICON_INFORMATION}));
}

TEST_F(UpdateFrameTest, ClosingReleasesAWaitingMessageAndLaterOnesReturnAtOnce) {
    UpdateFrame& f = make_frame();
    std::promise<void> asking;
    auto worker = std::async(std::launch::async, [&] {
        asking.set_value();
        f.view().showMessage("Failed to get Net config.\n");  // posted; the GUI thread is not looking yet
    });
    asking.get_future().wait();
    std::this_thread::sleep_for(50ms);
    f.Close();  // the closing flag releases the waiting caller

    ASSERT_EQ(worker.wait_for(5s), std::future_status::ready) << "closing left the caller waiting";
    auto after = std::async(std::launch::async, [&] {
        f.view().showMessage("Failed to get MAC.\n");
        f.view().SetStatusText("late");
    });
    ASSERT_EQ(after.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(pump_until([&] { return !frame_; }));
    pump();
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

TEST_F(UpdateFrameTest, CallsPostedBeforeTheWindowWentAwayRunAsNothing) {
    UpdateFrame& f = make_frame();
    std::thread worker([&] {
        f.view().SetStatusText("Get Serial");
        f.view().setGauge(10);
        monitor_settings mon;
        network_settings net;
        f.view().updateValues(mon, net);
        f.view().checkMonEnabled();
    });
    worker.join();
    delete &f;  // the posted calls are still queued
    ASSERT_FALSE(frame_);
    pump();
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

TEST_F(UpdateFrameTest, ClosingWhileTheBoxIsUpReleasesItsCaller) {
    UpdateFrame& f = make_frame();
    recorder.on_show = [&](const Message&) { f.Close(); };
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        f.view().showMessage("Failed to get MAC.\n");
        returned = true;
    });
    EXPECT_TRUE(pump_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(pump_until([&] { return !frame_; }));
    EXPECT_EQ(recorder.messages().size(), 1u);
}

// The shown message box the window made for a worker, if any.
wxDialog* worker_box() {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->IsShown() && dialog->GetTitle() == "KSV NZ") return dialog;
    }
    return nullptr;
}

TEST_F(UpdateFrameTest, WorkerMessagesLeaveTheWindowClosable) {
    // A run that asks again as soon as its box is dismissed, as a MAC read
    // that keeps failing does: the window must still be closable.
    closable_worker_messages = true;
    UpdateFrame& f = make_frame();
    std::atomic<int> returned{0};
    std::thread worker([&] {
        f.view().showMessage("Failed to get MAC.\n");
        ++returned;
        f.view().showMessage("Failed to get MAC.\n");
        ++returned;
    });

    // Up, with its text and OK; the window takes no other input, but no modal
    // box holds it, so its close box works.
    ASSERT_TRUE(pump_until([&] { return worker_box() != nullptr; }));
    wxDialog* box = worker_box();
    EXPECT_FALSE(box->IsModal());
    EXPECT_EQ(f.worker_boxes_up(), 1u);
    EXPECT_TRUE(f.IsEnabled());
    EXPECT_FALSE(f.panel()->IsEnabled());
    const int settings = f.GetMenuBar()->FindMenuItem("File", "Settings...");
    ASSERT_NE(settings, wxNOT_FOUND);
    EXPECT_FALSE(f.GetMenuBar()->IsEnabled(settings));
    EXPECT_NE(box->FindWindow(wxID_OK), nullptr);
    bool shows_text = false;
    for (wxWindow* child : box->GetChildren()) {
        auto* label = dynamic_cast<wxStaticText*>(child);
        shows_text = shows_text || (label != nullptr && label->GetLabel() == "Failed to get MAC.\n");
    }
    EXPECT_TRUE(shows_text);

    // OK releases the worker, which asks again at once.
    click(box->FindWindow(wxID_OK));
    ASSERT_TRUE(pump_until([&] { return returned.load() == 1 && f.worker_boxes_up() == 1; }));

    // Closing the window while that box is up: both go, the worker is released.
    frame_->Close();
    EXPECT_TRUE(pump_until([&] { return returned.load() == 2 && !frame_; }));
    worker.join();
    pump();
    EXPECT_EQ(worker_box(), nullptr);
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

TEST_F(UpdateFrameTest, RefreshThreadMessagesGoThroughTheWindowUntilItCloses) {
    make_frame();
    ASSERT_TRUE(refresh_message);
    std::atomic<bool> returned{false};
    std::thread refresh([&] {
        refresh_message("Please check network connection\n", "Network connection lost");
        returned = true;
    });
    EXPECT_TRUE(pump_until([&] { return returned.load(); }));
    refresh.join();
    EXPECT_THAT(recorder.messages(), ElementsAre(Message{"Please check network connection\n", "Network connection lost",
                                                         wxOK | wxICON_INFORMATION}));

    frame_->Close();
    EXPECT_TRUE(pump_until([&] { return !frame_; }));
    // Closing stopped the token upkeep; a message still on its way shows nothing.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "stop refresh");
    std::thread later([&] { refresh_message("Please check network connection\n", "Network connection lost"); });
    later.join();
    pump();
    EXPECT_EQ(recorder.messages().size(), 1u);
}

TEST_F(UpdateFrameTest, SaveDoesNothingWithoutAReadOut) {
    UpdateFrame& f = make_frame();
    set_check(check_box(f, "dhcp"), false);
    text_field(f, "staticAddress")->ChangeValue("10.0.0.7");
    click(f.save_button());
    EXPECT_THAT(recorder.messages(), IsEmpty());
    EXPECT_EQ(f.machine().net_record().static_ip_address, "192.168.1.100");
    EXPECT_TRUE(f.machine().net_record().dhcp_enabled);
}

TEST_F(UpdateFrameTest, SettingsMenuHandsTheNewPortToTheMachine) {
    UpdateFrame& f = make_frame({{"/dev/ttyUSB0", "FT232R", "n/a"}, {"/dev/ttyUSB1", "CP2102", "n/a"}});
    ASSERT_EQ(f.machine().current_port(), "/dev/ttyUSB1");  // of two cables, the later listed

    port_dialog.then([](SerialConfigDialog& d) {
        EXPECT_EQ(d.choice_port->GetSelection(), 1);  // the current port preselected
        d.choice_port->SetSelection(0);
        click(d.button_ok);
    });
    choose_settings(f);

    EXPECT_EQ(f.machine().current_port(), "/dev/ttyUSB0");
    EXPECT_EQ(f.port_settings().port, "/dev/ttyUSB0");
    // No run to stop: Connect stays offered.
    EXPECT_TRUE(f.connect_button()->IsEnabled());
}

TEST_F(UpdateFrameTest, NoPortAtStartUpLeavesThePortEmpty) {
    UpdateFrame& f = make_frame({}, [](SerialConfigDialog& d) { click(d.button_cancel); });
    EXPECT_THAT(recorder.texts(),
                ElementsAre("No USB devices found\nPlease conect Vexcord and try again", "No COM Port selected"));
    EXPECT_EQ(f.machine().current_port(), "");
    EXPECT_TRUE(f.IsShown());
    EXPECT_TRUE(f.connect_button()->IsEnabled());
}

// The window on a virtual module: a read-out fills the form, Save config
// writes what the installer changed.
class UpdateFrameOnModule : public UpdateFrameTest {
protected:
    tools::VirtualModule module;

    UpdateFrame& connected_frame() {
        UpdateFrame& f = make_frame({{module.port_path(), "virtual module", "n/a"}});
        click(f.connect_button());
        EXPECT_TRUE(pump_until([&] { return f.machine().isIdle() && f.save_button()->IsEnabled(); }, 10s));
        pump(100ms);
        return f;
    }
};

TEST_F(UpdateFrameOnModule, ReadOutFillsTheFormAndSaveWritesTheEdit) {
    UpdateFrame& f = connected_frame();
    EXPECT_EQ(text(f.settings().mac_field()), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(text(f.settings().serial_number_field()), "QV24000123");
    EXPECT_EQ(text(f.module_firmware_field()), "QV-2.4.1");
    EXPECT_TRUE(check_box(f, "dhcp")->GetValue());
    EXPECT_EQ(text(text_field(f, "subnetMask")), "255.255.255.0");
    EXPECT_FALSE(text_field(f, "subnetMask")->IsEnabled());
    EXPECT_FALSE(check_box(f, "monitorEnabled")->GetValue());
    EXPECT_EQ(format_box(f)->GetValue(), "CSV IP");
    EXPECT_EQ(text(text_field(f, "primaryMonitorPort")), "3000");
    EXPECT_EQ(f.GetStatusBar()->GetStatusText(), "Connected");

    // A press without edits writes nothing.
    click(f.save_button());
    pump(200ms);
    EXPECT_TRUE(f.machine().isIdle());

    EXPECT_THAT(reviews, IsEmpty());

    set_check(check_box(f, "dhcp"), false);
    text_field(f, "staticAddress")->ChangeValue("10.0.0.5");
    review_answers = {true};
    click(f.save_button());
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_THAT(reviews[0].changes, ElementsAre(form::Change{"DHCP Enable", "on", "off"},
                                                form::Change{"Static IP Address", "192.168.1.100", "10.0.0.5"}));
    EXPECT_THAT(reviews[0].warnings, IsEmpty());
    EXPECT_TRUE(pump_until([&] { return recorder.messages().size() == 1; }, 10s));
    EXPECT_THAT(recorder.texts(),
                ElementsAre("Update complete\nMAC: 00:1A:2B:3C:4D:5E\n\nSerial: QV24000123\nFW Version: QV-2.4.1\n"));
    EXPECT_EQ(module.contents().network, "false,10.0.0.5,255.255.255.0,192.168.1.1,192.168.1.254,8.8.8.8,8.8.4.4,");
    EXPECT_EQ(module.contents().monitoring, "false,0000,801,802,1,0.0.0.0,0.0.0.0,,,3000,3001,24,0,,,");
    EXPECT_TRUE(pump_until([&] { return f.connect_button()->IsEnabled(); }, 5s));
}

// A press that passes the checks is reviewed before anything is sent: Write
// to module writes and reads back, Cancel sends nothing and keeps the edits
// for the next press. The checks' messages come first, as always, and their
// warnings again in the review.
TEST_F(UpdateFrameOnModule, TheReviewDecidesWhetherAnythingIsSent) {
    const std::string completion =
        "Update complete\nMAC: 00:1A:2B:3C:4D:5E\n\nSerial: QV24000123\nFW Version: QV-2.4.1\n";
    const struct {
        const char* name;
        bool monitoring_without_receiver;  // else a network edit only
        bool write;
        tools::StoredOther stored;
        std::vector<std::string> messages;  // after the checks' own
        bool written;
    } cases[] = {
        {"Write to module", false, true, {}, {completion}, true},
        {"Cancel", false, false, {}, {}, false},
        {"Write, and the module keeps another value",
         false,
         true,
         {'d', 5, "10.9.9.9"},
         {"The module did not keep what was written:\nPrimary DNS\n"},
         true},
        {"monitoring with no primary receiver, written", true, true, {}, {completion}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module.set_contents({});
        module.set_faults({});
        reviews.clear();
        UpdateFrame& f = connected_frame();
        const auto before = module.contents();
        const std::size_t messages_before = recorder.messages().size();
        text_field(f, "primaryDNS")->ChangeValue("10.0.0.9");
        std::vector<std::string> checks_said;
        if (c.monitoring_without_receiver) {
            set_check(check_box(f, "monitorEnabled"), true);
            text_field(f, "primaryMonitorIp")->ChangeValue("");
            text_field(f, "secondaryMonitorIp")->ChangeValue("10.0.0.8");
            checks_said = {"Enter Primary monitor IP Address\n"};
        }
        tools::ModuleFaults faults;
        faults.store_other = c.stored;
        module.set_faults(faults);
        // The keep-alive polls may fall anywhere; nothing else may go out.
        const auto sent = [&] {
            const auto all = module.commands();
            return std::count_if(all.begin(), all.end(), [](const auto& command) { return command.text != "-q"; });
        };
        const auto sent_before = sent();
        review_answers = {c.write};
        click(f.save_button());

        ASSERT_EQ(reviews.size(), 1u);
        EXPECT_EQ(reviews[0].changes.front(), (form::Change{"Primary DNS", "8.8.8.8", "10.0.0.9"}));
        std::vector<std::string> warnings;
        warnings.reserve(checks_said.size() + 1);
        for (const std::string& said : checks_said) warnings.push_back(said.substr(0, said.size() - 1));
        if (c.monitoring_without_receiver) {
            warnings.push_back("CID monitoring is on with no Primary Monitor IP: alarms would not be reported");
        }
        EXPECT_EQ(reviews[0].warnings, warnings);

        std::vector<std::string> expected = checks_said;
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        if (c.written) {
            EXPECT_TRUE(
                pump_until([&] { return recorder.messages().size() == messages_before + expected.size(); }, 10s));
            EXPECT_TRUE(pump_until([&] { return f.connect_button()->IsEnabled(); }, 5s));
            EXPECT_NE(module.contents().network, before.network);
        } else {
            pump(300ms);
            EXPECT_TRUE(f.machine().isIdle());
            EXPECT_EQ(sent(), sent_before) << "something was sent after Cancel";
            EXPECT_EQ(module.contents().network, before.network);
            EXPECT_EQ(text(text_field(f, "primaryDNS")), "10.0.0.9");  // the edit is kept
        }
        const std::vector<std::string> texts = recorder.texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(messages_before), texts.end()), expected);

        if (!c.written) {
            // The kept edit is the next press's edit: reviewed again, and written.
            review_answers = {true};
            click(f.save_button());
            EXPECT_EQ(reviews.size(), 2u);
            EXPECT_TRUE(pump_until([&] { return module.contents().network != before.network; }, 10s));
        }
        frame_->Close();
        ASSERT_TRUE(pump_until([&] { return !frame_; }));
    }
}

TEST_F(UpdateFrameOnModule, RefusedMonitoringEditsAreNamedInOrderAndNothingIsWritten) {
    UpdateFrame& f = connected_frame();
    const auto before = module.contents();
    set_check(check_box(f, "monitorEnabled"), true);
    text_field(f, "primaryMonitorPort")->ChangeValue("");
    text_field(f, "pollTimeMinutes")->ChangeValue("60");
    text_field(f, "primaryMonitorIp")->ChangeValue("10.0.0.7");
    text_field(f, "secondaryMonitorIp")->ChangeValue("rx.example.com");
    click(f.save_button());

    const long info = wxOK | wxICON_INFORMATION;
    EXPECT_THAT(recorder.messages(), ElementsAre(Message{"Enter Primary monitor Port\n", "KSV NZ", info},
                                                 Message{"Port can only contain numbers\n", "KSV NZ", info},
                                                 Message{"Poll Minutes must be less than 60\n", "KSV NZ", info},
                                                 Message{"Invalid Settings\n", "KSV NZ", info}));
    pump(200ms);
    EXPECT_TRUE(f.machine().isIdle());
    EXPECT_FALSE(f.machine().mon_record().monitoring_enabled);  // nothing copied by the refused press

    // Corrected, the same press goes through with every edit.
    recorder.on_show = nullptr;
    text_field(f, "primaryMonitorPort")->ChangeValue("3005");
    text_field(f, "pollTimeMinutes")->ChangeValue("30");
    EXPECT_THAT(reviews, IsEmpty());  // the refused press came to no review
    review_answers = {true};
    click(f.save_button());
    EXPECT_EQ(reviews.size(), 1u);
    EXPECT_TRUE(pump_until([&] { return recorder.messages().size() == 5; }, 10s));
    EXPECT_EQ(recorder.texts().back().substr(0, 16), "Update complete\n");
    EXPECT_EQ(module.contents().network, before.network);
    EXPECT_EQ(module.contents().monitoring, "true,0000,801,802,1,10.0.0.7,,,rx.example.com,3005,3001,24,30,,,");
}

TEST_F(UpdateFrameOnModule, ClosingDuringAReadOutEndsTheRunAndDropsItsMessages) {
    tools::ModuleFaults faults;
    faults.reply_delay = 300ms;
    module.set_faults(faults);
    UpdateFrame& f = make_frame({{module.port_path(), "virtual module", "n/a"}});
    click(f.connect_button());
    EXPECT_TRUE(pump_until([&] { return module.connected(); }, 10s));
    module.set_faults({.silent = true});  // the rest of the read-out fails with messages

    const auto started = std::chrono::steady_clock::now();
    f.Close();
    EXPECT_TRUE(pump_until([&] { return !frame_; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    pump(200ms);
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

// While a firmware update writes to the module, File, Settings... is greyed
// and, chosen all the same (its accelerator), says why it is refused: the
// update goes on and its outcome is shown. Neither costs the GUI thread a wait.
TEST_F(UpdateFrameOnModule, SettingsIsRefusedWhileTheModuleIsWrittenTo) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto downloading = std::make_shared<std::atomic<bool>>(false);
    update_services.download_firmware = [release, downloading](const std::string&) {
        *downloading = true;
        while (!*release) std::this_thread::sleep_for(5ms);
        // The smallest image the boot loader takes: its header and one byte.
        return std::optional<Bytes>(Bytes(32768 + 1, 0x5A));
    };
    update_services.abandon_download = [release] { *release = true; };
    // No loader behind it: the update ends with the module failure message.
    ovrel::test::GuiCallClock clock;
    UpdateFrame& f = connected_frame();
    EXPECT_TRUE(settings_offered(f));
    clock.time([&] { click(f.update_button()); });
    ASSERT_TRUE(pump_until([&] { return downloading->load(); }, 5s));

    EXPECT_FALSE(settings_offered(f));
    const int dialogs = port_dialog.handled();
    clock.time([&] { choose_settings(f); });
    EXPECT_THAT(recorder.texts(), ElementsAre(settings_refused_message));
    EXPECT_EQ(port_dialog.handled(), dialogs);  // no port dialog
    EXPECT_TRUE(f.machine().writing_to_module());
    EXPECT_FALSE(f.connect_button()->IsEnabled());

    *release = true;
    EXPECT_TRUE(pump_until([&] { return recorder.messages().size() == 2; }, 10s));
    EXPECT_EQ(recorder.texts().back(), machine_messages::module_failure);
    // Connect comes with the end of the run, the link's close just after.
    EXPECT_TRUE(pump_until([&] { return f.connect_button()->IsEnabled() && !f.machine().run_active(); }, 10s));
    EXPECT_TRUE(settings_offered(f));
    EXPECT_LT(clock.longest(), ovrel::test::gui_call_bound);
    std::cout << "longest GUI-thread handler: " << clock.longest_ms() << " ms" << std::endl;
}

// Once Save config or Update firmware is taken, neither button looks as if a
// press would do anything until the run's end; nor does Connect.
TEST_F(UpdateFrameOnModule, NoButtonLooksPressableWhileItDoesNothing) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "during a save" : "during a firmware download");
        auto release = std::make_shared<std::atomic<bool>>(false);
        update_services.download_firmware = [release](const std::string&) {
            while (!*release) std::this_thread::sleep_for(5ms);
            return std::optional<Bytes>();
        };
        update_services.abandon_download = [release] { *release = true; };
        UpdateFrame& f = connected_frame();
        ASSERT_TRUE(f.update_button()->IsEnabled());  // the module runs an older version
        tools::ModuleFaults slow;
        slow.reply_delay = 400ms;
        module.set_faults(slow);
        if (save) {
            set_check(check_box(f, "dhcp"), false);
            text_field(f, "primaryDNS")->ChangeValue("10.0.0.9");
            review_answers = {true};
            click(f.save_button());
        } else {
            click(f.update_button());
        }
        ASSERT_TRUE(pump_until([&] { return !f.save_button()->IsEnabled(); }, 5s));
        EXPECT_FALSE(f.update_button()->IsEnabled());
        EXPECT_FALSE(f.connect_button()->IsEnabled());
        EXPECT_TRUE(f.machine().writing_to_module());
        *release = true;
        ASSERT_TRUE(pump_until([&] { return f.connect_button()->IsEnabled() && !f.machine().run_active(); }, 15s));
        EXPECT_FALSE(f.save_button()->IsEnabled());
        EXPECT_FALSE(f.update_button()->IsEnabled());
        module.set_faults({});
        frame_->Close();
        ASSERT_TRUE(pump_until([&] { return !frame_; }));
    }
}

// A read-out cut short at any step tells the installer what could not be
// read; the window never just goes back to Connect in silence.
TEST_F(UpdateFrameOnModule, AReadOutCutShortSaysWhatCouldNotBeRead) {
    tools::ModuleFaults pulled;
    pulled.pull_after_exchanges = 3;  // the handshake, firmware and MAC answered
    module.set_faults(pulled);
    UpdateFrame& f = make_frame({{module.port_path(), "virtual module", "n/a"}});
    click(f.connect_button());
    EXPECT_TRUE(pump_until([&] { return !recorder.messages().empty(); }, 15s));
    EXPECT_THAT(recorder.texts(), ElementsAre(machine_messages::no_serial_number));
    EXPECT_TRUE(pump_until([&] { return f.connect_button()->IsEnabled(); }, 10s));
    EXPECT_EQ(text(f.settings().serial_number_field()), "");
}

// File, Settings... during a run waiting in idle, and another cable's port
// chosen, stops it; Connect is offered again by the run's thread once it has
// closed its link, and a Connect then reads the module on the new port. The
// handler does not wait for the thread.
TEST_F(UpdateFrameOnModule, SettingsStopsTheRunAndConnectReturnsOnceItHasEnded) {
    ovrel::test::GuiCallClock clock;
    UpdateFrame& f = connected_frame();
    const std::size_t commands_before = module.commands().size();
    tools::VirtualModule other;
    listed_ports.push_back({other.port_path(), "virtual module", "n/a"});
    // The run's thread held in its pause: the dialog must come up while the
    // thread is still there, the hold let go only from inside the dialog.
    sleeper.hold();
    ASSERT_TRUE(pump_until([&] { return sleeper.holding(); }, 5s));
    bool run_active_at_dialog = false;
    bool run_active_when_offered = true;
    port_dialog.then([&](SerialConfigDialog& d) {
        run_active_at_dialog = f.machine().run_active();
        sleeper.release();
        choose_port(d, other.port_path());
        click(d.button_ok);
    });
    choose_settings(f);
    EXPECT_TRUE(run_active_at_dialog) << "the port dialog waited for the run's thread to end";

    ASSERT_TRUE(pump_until(
        [&] {
            if (!f.connect_button()->IsEnabled()) return false;
            run_active_when_offered = f.machine().run_active();
            return true;
        },
        10s));
    EXPECT_FALSE(run_active_when_offered);
    EXPECT_FALSE(f.save_button()->IsEnabled());
    EXPECT_FALSE(f.update_button()->IsEnabled());
    EXPECT_EQ(f.GetStatusBar()->GetStatusText(), "");
    const auto commands = module.commands();
    ASSERT_GT(commands.size(), commands_before);
    EXPECT_EQ(commands.back().text, "-p");

    clock.time([&] { click(f.connect_button()); });
    EXPECT_TRUE(pump_until([&] { return f.machine().isIdle() && f.save_button()->IsEnabled(); }, 10s));
    EXPECT_THAT(recorder.messages(), IsEmpty());
    EXPECT_LT(clock.longest(), ovrel::test::gui_call_bound);
    EXPECT_FALSE(other.commands().empty()) << "the new port was not read";
}

// File, Settings... looked at and left (Cancel), or OK with the port in use:
// the connected module is left alone, its run still waits in idle, nothing
// goes out to it.
TEST_F(UpdateFrameOnModule, SettingsLeftAsItWasLeavesTheModuleAlone) {
    UpdateFrame& f = connected_frame();
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"Cancel", false}, {"OK with the same port", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port_dialog.then([&](SerialConfigDialog& d) { click(c.ok ? d.button_ok : d.button_cancel); });
        choose_settings(f);
        pump(300ms);
        EXPECT_TRUE(f.machine().isIdle());
        EXPECT_TRUE(f.save_button()->IsEnabled());
        EXPECT_EQ(f.GetStatusBar()->GetStatusText(), "Connected");
        EXPECT_EQ(f.machine().current_port(), module.port_path());
        const auto commands = module.commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_NE(commands.back().text, "-p");
    }
    EXPECT_THAT(recorder.messages(), IsEmpty());
}

// --- settings profiles ---

// File, Export settings... or Import settings... as the menu sends it.
void choose_file_item(UpdateFrame& f, const char* item) {
    wxCommandEvent event(wxEVT_MENU, f.GetMenuBar()->FindMenuItem("File", item));
    event.SetEventObject(&f);
    f.ProcessWindowEvent(event);
}

bool file_item_offered(UpdateFrame& f, const char* item) {
    f.GetMenuBar()->UpdateMenus();
    return f.GetMenuBar()->IsEnabled(f.GetMenuBar()->FindMenuItem("File", item));
}

bool label_is_bold(UpdateFrame& f, const char* key) {
    return f.settings().label(key)->GetFont().GetWeight() == wxFONTWEIGHT_BOLD;
}

std::vector<std::string> module_writes(tools::VirtualModule& module) {
    std::vector<std::string> writes;
    for (const auto& command : module.commands()) {
        if (command.text.rfind("-d", 0) == 0 || command.text.rfind("-e", 0) == 0) writes.push_back(command.text);
    }
    return writes;
}

TEST_F(UpdateFrameTest, ProfilesAreOfferedOnlyWithAModuleConnected) {
    UpdateFrame& f = make_frame();
    EXPECT_FALSE(file_item_offered(f, "Export settings..."));
    EXPECT_FALSE(file_item_offered(f, "Import settings..."));
    EXPECT_FALSE(file_item_offered(f, "Restore settings..."));
    // Chosen all the same (a menu opened before), none asks for a file or the store.
    profile_import = (workdir_.path() / "never-read.json").string();
    choose_file_item(f, "Import settings...");
    choose_file_item(f, "Export settings...");
    choose_file_item(f, "Restore settings...");
    EXPECT_THAT(recorder.messages(), IsEmpty());
    EXPECT_THAT(snapshots_asked, IsEmpty());
}

TEST_F(UpdateFrameOnModule, ExportWritesTheFormWithThePasswordOnlyWhenAsked) {
    UpdateFrame& f = connected_frame();
    EXPECT_TRUE(file_item_offered(f, "Export settings..."));
    EXPECT_TRUE(file_item_offered(f, "Import settings..."));
    // The form as the installer left it, edits not yet saved included.
    text_field(f, "primaryDNS")->ChangeValue("10.0.0.9");
    text_field(f, "monitorPass")->ChangeValue("Rx7pass9");
    const form::FormValues shown = f.settings().formValues();

    for (const bool with_password : {false, true}) {
        SCOPED_TRACE(with_password ? "with the password" : "without the password");
        const auto file = workdir_.path() / (with_password ? "with.json" : "without.json");
        profile_export = ProfileExportChoice{file.string(), with_password};
        choose_file_item(f, "Export settings...");
        const std::string content = ovrel::test::read_file(file);
        const nlohmann::json profile = nlohmann::json::parse(content);
        EXPECT_EQ(profile["format"], "ovrel-settings-profile");
        EXPECT_EQ(profile["version"], 1);
        EXPECT_EQ(profile["settings"], nlohmann::json(form::settings_json(shown, with_password)));
        EXPECT_EQ(profile["settings"]["primaryDNS"], "10.0.0.9");
        EXPECT_EQ(content.find("Rx7pass9") != std::string::npos, with_password);
        // The module's identity is never in it.
        EXPECT_EQ(content.find("00:1A:2B:3C:4D:5E"), std::string::npos);
        EXPECT_EQ(content.find("QV24000123"), std::string::npos);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        if (with_password) {
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        } else {
            EXPECT_EQ(info.st_mode & 0600, 0600u);
            EXPECT_NE(info.st_mode & 0044, 0u) << "a profile without a secret is readable as any file";
        }
    }
    EXPECT_THAT(recorder.messages(), IsEmpty());
    EXPECT_THAT(module_writes(module), IsEmpty());

    // A folder that cannot take the file: one message, nothing left behind.
    profile_export = ProfileExportChoice{(workdir_.path() / "no-such-folder" / "x.json").string(), false};
    choose_file_item(f, "Export settings...");
    EXPECT_THAT(recorder.texts(),
                ElementsAre("Could not export the settings.\nChoose another folder and try again.\n"));
}

// An import fills the form and marks what it changed; only Save config
// writes it, through its checks, and the next read-out clears the marks.
TEST_F(UpdateFrameOnModule, ImportFillsTheFormAndMarksTheChangedFields) {
    UpdateFrame& f = connected_frame();
    const auto file = workdir_.path() / "profile.json";
    ovrel::test::write_file(file, R"({"format": "ovrel-settings-profile", "version": 1, "settings": {
        "dhcp": true, "primaryDNS": "10.0.0.9", "monitorEnabled": true, "primaryMonitorIp": "10.0.0.7",
        "secondaryMonitorIp": "10.0.0.8", "primaryMonitorPort": "3005"}})");
    profile_import = file.string();
    choose_file_item(f, "Import settings...");

    EXPECT_THAT(recorder.messages(), IsEmpty());
    EXPECT_EQ(text(text_field(f, "primaryDNS")), "10.0.0.9");
    EXPECT_TRUE(check_box(f, "monitorEnabled")->GetValue());
    EXPECT_TRUE(text_field(f, "primaryMonitorPort")->IsEnabled()) << "the monitoring fields follow their switch";
    EXPECT_EQ(text(text_field(f, "primaryMonitorPort")), "3005");
    EXPECT_EQ(text(text_field(f, "accountCode")), "0000");  // not in the file: as read
    for (const char* key :
         {"primaryDNS", "monitorEnabled", "primaryMonitorIp", "secondaryMonitorIp", "primaryMonitorPort"}) {
        EXPECT_TRUE(f.settings().marked(key)) << key;
        EXPECT_TRUE(label_is_bold(f, key)) << key;
    }
    for (const char* key : {"dhcp", "accountCode", "staticAddress", "secondaryMonitorPort"}) {
        EXPECT_FALSE(f.settings().marked(key)) << key << ": the file gives the module's value or none";
        EXPECT_FALSE(label_is_bold(f, key)) << key;
    }
    EXPECT_NE(text_field(f, "primaryDNS")->GetBackgroundColour(), text_field(f, "secondaryDNS")->GetBackgroundColour());
    EXPECT_THAT(module_writes(module), IsEmpty()) << "an import wrote to the module";

    review_answers.push_back(true);  // Write to module
    click(f.save_button());
    EXPECT_TRUE(pump_until([&] { return recorder.messages().size() == 1; }, 10s));
    EXPECT_EQ(recorder.texts().front().substr(0, 16), "Update complete\n");
    EXPECT_EQ(module.contents().network,
              "true,192.168.1.100,255.255.255.0,192.168.1.1,192.168.1.254,10.0.0.9,8.8.4.4,");
    EXPECT_EQ(module.contents().monitoring, "true,0000,801,802,1,10.0.0.7,10.0.0.8,,,3005,3001,24,0,,,");

    ASSERT_TRUE(pump_until([&] { return f.connect_button()->IsEnabled() && !f.machine().run_active(); }, 10s));
    click(f.connect_button());
    ASSERT_TRUE(pump_until([&] { return f.machine().isIdle() && f.save_button()->IsEnabled(); }, 10s));
    pump(100ms);
    EXPECT_FALSE(f.settings().marked("primaryDNS"));
    EXPECT_FALSE(label_is_bold(f, "primaryDNS"));
    EXPECT_EQ(text_field(f, "primaryDNS")->GetBackgroundColour(), text_field(f, "secondaryDNS")->GetBackgroundColour());
}

TEST_F(UpdateFrameOnModule, ABadProfileGivesOneMessageAndChangesNothing) {
    UpdateFrame& f = connected_frame();
    text_field(f, "primaryDNS")->ChangeValue("10.0.0.9");  // an edit of the installer's, kept
    const form::FormValues before = f.settings().formValues();
    const struct {
        const char* name;
        std::optional<std::string> content;  // nothing: no such file
        const char* reason;
    } cases[] = {
        {"not JSON", "dhcp=false", "The file is not JSON."},
        {"another version", R"({"format": "ovrel-settings-profile", "version": 2, "settings": {}})",
         "The file is a settings profile of version 2; this program reads version 1."},
        {"an unknown key",
         R"({"format": "ovrel-settings-profile", "version": 1, "settings": {"dhcp": false, "primaryDSN": "1.2.3.4"}})",
         "The file holds the setting \"primaryDSN\", which this program does not know."},
        {"a value the form refuses",
         R"({"format": "ovrel-settings-profile", "version": 1,
             "settings": {"secondaryDNS": "10.0.0.8", "monitorEnabled": true, "primaryMonitorPort": "70000"}})",
         "The file holds values the form would refuse:\nPrimary Monitor Port: Port must be from 1 to 65535"},
        {"missing", std::nullopt, "The file cannot be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = workdir_.path() / "bad.json";
        std::filesystem::remove(file);
        if (c.content) ovrel::test::write_file(file, *c.content);
        profile_import = file.string();
        const std::size_t shown = recorder.messages().size();
        choose_file_item(f, "Import settings...");
        ASSERT_EQ(recorder.messages().size(), shown + 1);
        EXPECT_EQ(recorder.messages().back(),
                  (Message{std::string("Could not import the settings.\n") + c.reason + "\n", "KSV NZ",
                           wxOK | wxICON_INFORMATION}));
        EXPECT_EQ(f.settings().formValues(), before);
        for (const auto& field : form::form_fields()) EXPECT_FALSE(f.settings().marked(field.key)) << field.key;
    }
    EXPECT_THAT(module_writes(module), IsEmpty());
}

long pixels_of(const wxImage& image, const wxColour& colour) {
    long n = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            n += image.GetRed(x, y) == colour.Red() && image.GetGreen(x, y) == colour.Green() &&
                 image.GetBlue(x, y) == colour.Blue();
        }
    }
    return n;
}

// With their own colours the toolkit draws a disabled button like an enabled
// one; the installer must see which of the three can be pressed.
TEST_F(UpdateFrameTest, ButtonsThatCannotBePressedAreDrawnGreyed) {
    UpdateFrame& f = make_frame();
    f.Move(0, 0);  // the whole window on the virtual screen
    struct Step {
        const char* name;
        bool connect, save, update;
    };
    const Step steps[] = {
        {"at start-up", true, false, false},
        {"read out", false, true, true},
        {"run ended", true, false, false},
    };
    const wxColour blue(51, 153, 255);
    for (const Step& step : steps) {
        f.view().enableConnect(step.connect);
        f.view().enableSave(step.save);
        f.view().enableUpdate(step.update);
        for (auto [button, on] : {std::pair{f.connect_button(), step.connect},
                                  {f.save_button(), step.save},
                                  {f.update_button(), step.update}}) {
            SCOPED_TRACE(std::string(step.name) + ": " + to_utf8(button->GetLabel()));
            ASSERT_EQ(button->IsEnabled(), on);
            const wxColour background = on ? blue : WorkflowButton::disabled_background();
            const wxColour label = on ? *wxWHITE : WorkflowButton::disabled_text();
            const wxColour other_background = on ? WorkflowButton::disabled_background() : blue;
            const wxColour other_label = on ? WorkflowButton::disabled_text() : *wxWHITE;
            // Mostly background, the label drawn in its own colour, and
            // nothing of the other state's look.
            long counts[4] = {};
            // The button as a copy: clang 14, which clang-tidy parses with, cannot capture a structured binding.
            const auto shows_its_state = [&, button = button] {
                const wxImage pixels = screen_pixels(button);
                if (!pixels.IsOk()) return false;
                counts[0] = pixels_of(pixels, background) - pixels.GetWidth() * pixels.GetHeight() / 2;
                counts[1] = pixels_of(pixels, label);
                counts[2] = pixels_of(pixels, other_background);
                counts[3] = pixels_of(pixels, other_label);
                return counts[0] > 0 && counts[1] > 20 && counts[2] == 0 && counts[3] == 0;
            };
            // The toolkit repaints on its own clock: wait for the new look.
            pump_until(shows_its_state, std::chrono::seconds(3));
            EXPECT_GT(counts[0], 0) << "background pixels beyond half the button";
            EXPECT_GT(counts[1], 20) << "label pixels";
            EXPECT_EQ(counts[2], 0) << "pixels of the other state's background";
            EXPECT_EQ(counts[3], 0) << "pixels of the other state's label";
        }
    }
}

std::vector<Message> messages_since(const MessageRecorder& recorder, std::size_t before) {
    const std::vector<Message> all = recorder.messages();
    return {all.begin() + static_cast<long>(before), all.end()};
}

TEST_F(UpdateFrameTest, AboutShowsTheProgramsVersion) {
    UpdateFrame& f = make_frame();
    ASSERT_FALSE(build_settings::program_version.empty());
    const std::size_t before = recorder.messages().size();
    wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
    about.SetEventObject(&f);
    f.ProcessWindowEvent(about);
    EXPECT_THAT(
        messages_since(recorder, before),
        ElementsAre(Message{"Ovrel Control Config Tool\nVersion " + std::string(build_settings::program_version) +
                                "\nReads, edits and saves the settings of the Ovrel Control IP module and "
                                "updates its firmware from OvrelCloud.",
                            "About Ovrel Control Config Tool", wxOK | wxICON_INFORMATION}));
}

// A window manager or the taskbar that wants a larger icon than it is given
// blows the small one up, blurred: each size is drawn at that size.
TEST_F(UpdateFrameTest, WindowIconsAreDrawnAtEachSize) {
    UpdateFrame& f = make_frame();
    const wxIconBundle icons = f.GetIcons();
    const auto image_at = [&icons](int size) {
        const wxIcon icon = icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE);
        wxBitmap bitmap;
        if (icon.IsOk()) bitmap.CopyFromIcon(icon);
        return bitmap.IsOk() ? bitmap.ConvertToImage() : wxImage();
    };
    const wxImage small = image_at(16);
    ASSERT_TRUE(small.IsOk());
    const int sizes[] = {32, 48, 64, 128, 256};
    ASSERT_EQ(large_icon_strings().size(), std::size(sizes));
    EXPECT_EQ(icons.GetIconCount(), 1 + std::size(sizes));
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const int size = sizes[i];
        SCOPED_TRACE(size);
        const wxImage large = image_at(size);
        ASSERT_TRUE(large.IsOk());
        ASSERT_EQ(large.GetWidth(), size);
        ASSERT_EQ(large.GetHeight(), size);
        // The same picture as the small icon, which most pixels share with it
        // blown up, yet drawn anew: the shield's edges and the waves fall on
        // other pixels than the 16 pixel grid puts them.
        const wxImage blown_up = small.Scale(size, size, wxIMAGE_QUALITY_NEAREST);
        long alike = 0;
        long apart = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int difference = std::max({std::abs(large.GetRed(x, y) - blown_up.GetRed(x, y)),
                                                 std::abs(large.GetGreen(x, y) - blown_up.GetGreen(x, y)),
                                                 std::abs(large.GetBlue(x, y) - blown_up.GetBlue(x, y))});
                if (difference < 32) ++alike;
                if (difference > 64) ++apart;
            }
        }
        const long pixels = static_cast<long>(size) * size;
        // (About 70 % and 13 to 24 % as drawn.)
        EXPECT_GT(alike, pixels * 2 / 3) << "pixels like the small icon's";
        EXPECT_GT(apart, pixels / 10) << "pixels drawn otherwise than the small icon blown up";
        // Carried byte for byte as committed.
        const wxMemoryBuffer carried = wxBase64Decode(large_icon_strings()[i]);
        EXPECT_EQ(std::string(static_cast<const char*>(carried.GetData()), carried.GetDataLen()),
                  bytes(OVREL_PICTURES_DIR "/icon-" + std::to_string(size) + ".png"));
    }
    ASSERT_NE(large_logo_string(), nullptr);
    const wxMemoryBuffer large_logo = wxBase64Decode(large_logo_string());
    EXPECT_EQ(std::string(static_cast<const char*>(large_logo.GetData()), large_logo.GetDataLen()),
              bytes(OVREL_PICTURES_DIR "/logo-1600.png"));
}

// The confirmation names the file as chosen, letters beyond ASCII included.
TEST_F(UpdateFrameTest, SavedSupportLogIsNamedInItsConfirmation) {
    UpdateFrame& f = make_frame();
    const std::string folder = "Protokolle f\xc3\xbcr J\xc3\xb6rg";
    std::filesystem::create_directory(std::filesystem::path(std::u8string(folder.begin(), folder.end())));
    support_log_path = (std::filesystem::current_path() /
                        std::filesystem::path(std::u8string(folder.begin(), folder.end())) / "support.txt")
                           .string();
    const std::size_t before = recorder.messages().size();
    wxCommandEvent event(wxEVT_MENU, f.GetMenuBar()->FindMenuItem("Help", "Save support log..."));
    event.SetEventObject(&f);
    f.ProcessWindowEvent(event);
    EXPECT_TRUE(std::filesystem::exists(*support_log_path));
    EXPECT_THAT(messages_since(recorder, before),
                ElementsAre(Message{"The support log was saved to:\n" + *support_log_path + "\n", "KSV NZ",
                                    wxOK | wxICON_INFORMATION}));
}

// --- restoring a snapshot ---

store::StoredSnapshot stored_snapshot(std::int64_t id, const char* why, const std::string& network,
                                      const std::string& monitoring) {
    store::StoredSnapshot stored{id, "2026-12-19T20:33:57Z", why, "1.4.0", {}};
    stored.snapshot.serial = "QV24000123";
    stored.snapshot.firmware = "QV-2.4.1";
    // As the link returned them, line end included.
    stored.snapshot.network_string = network + "\n";
    stored.snapshot.monitoring_string = monitoring + "\n";
    return stored;
}

// Earlier settings of the virtual module: a static address, other DNS
// servers, monitoring on with a receiver and its password.
constexpr const char* earlier_network = "false,10.0.0.5,255.255.255.0,10.0.0.1,192.168.1.254,10.0.0.9,10.0.0.8,";
constexpr const char* earlier_monitoring = "true,4321,801,802,1,10.0.0.7,10.0.0.8,,,3005,3001,24,0,station,Rx7pass9,";

// Restore settings... lists the module's snapshots as the store gives them,
// fills the form from the one chosen and marks what changed; only Save
// config writes it, through the review and the read-back, and the module
// then holds the snapshot's strings byte for byte.
TEST_F(UpdateFrameOnModule, RestoreFillsTheFormFromTheChosenSnapshot) {
    const tools::ModuleContents now;
    module_snapshots.snapshots = {stored_snapshot(9, "read-out", now.network, now.monitoring),
                                  stored_snapshot(4, "before save", earlier_network, earlier_monitoring)};
    UpdateFrame& f = connected_frame();
    EXPECT_TRUE(file_item_offered(f, "Restore settings..."));

    // Cancelled: nothing changes.
    const form::FormValues as_read = f.settings().formValues();
    choose_file_item(f, "Restore settings...");
    EXPECT_THAT(snapshots_asked, ElementsAre("QV24000123"));
    ASSERT_EQ(restore_rows_shown.size(), 1u);
    const std::vector<form::RestoreRow>& rows = restore_rows_shown[0];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 9);
    EXPECT_EQ(rows[0].why, "read-out");
    EXPECT_EQ(rows[0].differing, 0u);
    EXPECT_EQ(rows[1].id, 4);
    EXPECT_EQ(rows[1].taken_at, "2026-12-19T20:33:57Z");
    EXPECT_EQ(rows[1].firmware, "QV-2.4.1");
    // DHCP, static address, gateway, both DNS servers; monitoring, account,
    // both receivers, the primary port, user and password.
    EXPECT_EQ(rows[1].differing, 12u);
    EXPECT_EQ(f.settings().formValues(), as_read);

    snapshot_choice = 4;
    choose_file_item(f, "Restore settings...");
    EXPECT_THAT(recorder.messages(), IsEmpty());
    EXPECT_FALSE(check_box(f, "dhcp")->GetValue());
    EXPECT_TRUE(text_field(f, "staticAddress")->IsEnabled()) << "the network fields follow their switch";
    EXPECT_EQ(text(text_field(f, "primaryDNS")), "10.0.0.9");
    EXPECT_TRUE(check_box(f, "monitorEnabled")->GetValue());
    EXPECT_EQ(text(text_field(f, "monitorPass")), "Rx7pass9");
    for (const char* key :
         {"dhcp", "staticAddress", "primaryDNS", "monitorEnabled", "primaryMonitorIp", "monitorPass"}) {
        EXPECT_TRUE(f.settings().marked(key)) << key;
    }
    for (const char* key : {"subnetMask", "secondaryGateway", "primaryPoll", "secondaryMonitorPort"}) {
        EXPECT_FALSE(f.settings().marked(key)) << key;
    }
    EXPECT_THAT(module_writes(module), IsEmpty()) << "a restore wrote before Save config";

    review_answers.push_back(true);
    click(f.save_button());
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].changes.size(), 12u);
    EXPECT_TRUE(pump_until([&] { return recorder.messages().size() == 1; }, 10s));
    EXPECT_EQ(recorder.texts().front().substr(0, 16), "Update complete\n") << "the read-back agreed";
    EXPECT_EQ(module.contents().network, earlier_network);
    EXPECT_EQ(module.contents().monitoring, earlier_monitoring);
    EXPECT_TRUE(pump_until([&] { return f.connect_button()->IsEnabled(); }, 5s));
}

TEST_F(UpdateFrameOnModule, RestoreWithoutSnapshotsSaysSo) {
    UpdateFrame& f = connected_frame();
    const form::FormValues as_read = f.settings().formValues();
    const struct {
        const char* name;
        ModuleSnapshots found;
        const char* message;
    } cases[] = {
        {"none kept", {}, "No snapshots of this module (QV24000123) are kept on this computer.\n"},
        {"a store that cannot be read", {{}, "The local store cannot be read.\n"}, "The local store cannot be read.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        module_snapshots = c.found;
        const std::size_t before = recorder.messages().size();
        choose_file_item(f, "Restore settings...");
        EXPECT_THAT(messages_since(recorder, before),
                    ElementsAre(Message{c.message, "KSV NZ", wxOK | wxICON_INFORMATION}));
    }
    EXPECT_THAT(restore_rows_shown, IsEmpty()) << "no list without snapshots";
    EXPECT_EQ(f.settings().formValues(), as_read);
}

// The read-out after a firmware update that changed settings names them and
// offers to restore them: Yes fills the form from the snapshot before the
// update and marks the changes, No leaves the form as read.
TEST_F(UpdateFrameOnModule, AReadOutAfterAnUpdateOffersToRestoreWhatItChanged) {
    const store::StoredSnapshot before =
        stored_snapshot(5, "before update", earlier_network, tools::ModuleContents{}.monitoring);
    update_services.snapshot_before_update = [&](const std::string& serial) -> std::optional<Snapshot> {
        if (serial != "QV24000123") return std::nullopt;
        return before.snapshot;
    };
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        questions.clear();
        question_answer = yes;
        if (frame_) {
            frame_->Close();
            ASSERT_TRUE(pump_until([&] { return !frame_; }));
        }
        UpdateFrame& f = connected_frame();
        ASSERT_TRUE(pump_until([&] { return !questions.empty(); }, 5s));
        EXPECT_THAT(questions,
                    ElementsAre(Message{"The module's settings differ from those it held before its firmware update:\n"
                                        "DHCP Enable\nStatic IP Address\nPrimary Gateway\nPrimary DNS\nSecondary DNS\n"
                                        "Restore the settings it held before the update?\n",
                                        "KSV NZ", 0}));
        EXPECT_EQ(check_box(f, "dhcp")->GetValue(), !yes);
        EXPECT_EQ(text(text_field(f, "primaryDNS")), yes ? "10.0.0.9" : "8.8.8.8");
        EXPECT_EQ(f.settings().marked("primaryDNS"), yes);
        EXPECT_FALSE(f.settings().marked("secondaryGateway"));
        EXPECT_THAT(recorder.messages(), IsEmpty());
        EXPECT_THAT(module_writes(module), IsEmpty());
    }
}

}  // namespace
}  // namespace ovrel::gui::test

namespace ovrel::gui::test {
namespace {

// The window's share of the record of operations: the read-out of Connect,
// a Save that the checks refused and one cancelled in the review, each one
// record with its outcome and what the installer was told; and File ›
// History... opens the record's window while the module stays connected.
class UpdateFrameRecords : public UpdateFrameOnModule {
protected:
    std::mutex records_mutex;
    std::vector<store::OperationRecord> ended;

    void SetUp() override {
        update_services.record.begin = [](const store::OperationRecord&) { return std::int64_t{1}; };
        update_services.record.end = [this](const store::OperationRecord& record) {
            std::lock_guard lock(records_mutex);
            ended.push_back(record);
        };
    }

    std::vector<store::OperationRecord> ended_now() {
        std::lock_guard lock(records_mutex);
        return ended;
    }
};

TEST_F(UpdateFrameRecords, RefusedAndCancelledSavesAreRecordedFromTheWindow) {
    UpdateFrame& f = connected_frame();
    ASSERT_TRUE(pump_until([&] { return ended_now().size() == 1; }));
    EXPECT_EQ(ended_now()[0].operation, store::Operation::read_out);
    EXPECT_EQ(ended_now()[0].outcome, store::Outcome::done);

    set_check(check_box(f, "monitorEnabled"), true);
    text_field(f, "primaryMonitorPort")->ChangeValue("");
    text_field(f, "primaryMonitorIp")->ChangeValue("10.0.0.7");
    click(f.save_button());
    ASSERT_TRUE(pump_until([&] { return ended_now().size() == 2; }));
    std::string told;
    for (const std::string& text : recorder.texts()) told += text;
    EXPECT_EQ(ended_now()[1].outcome, store::Outcome::refused);
    EXPECT_EQ(ended_now()[1].message, told);
    EXPECT_FALSE(told.empty());

    set_check(check_box(f, "monitorEnabled"), false);
    text_field(f, "primaryMonitorPort")->ChangeValue("3000");
    text_field(f, "primaryMonitorIp")->ChangeValue("0.0.0.0");
    text_field(f, "primaryDNS")->ChangeValue("10.0.0.9");
    review_answers = {false};
    click(f.save_button());
    ASSERT_TRUE(pump_until([&] { return ended_now().size() == 3; }));
    EXPECT_EQ(ended_now()[2].operation, store::Operation::save);
    EXPECT_EQ(ended_now()[2].outcome, store::Outcome::cancelled);
    EXPECT_EQ(ended_now()[2].serial, "QV24000123");

    wxCommandEvent history(wxEVT_MENU, f.GetMenuBar()->FindMenuItem("File", "History..."));
    f.ProcessWindowEvent(history);
    ASSERT_NE(f.history_window(), nullptr);
    EXPECT_TRUE(f.history_window()->IsShown());
    EXPECT_TRUE(f.machine().isIdle()) << "the run goes on while the history is open";
    f.ProcessWindowEvent(history);  // brought forward, not opened twice
    EXPECT_EQ(wxTopLevelWindows.size(), 2u);
}

// A save of a form filled from a snapshot is recorded as a restore; once
// the form is filled again (the next read-out), a save is a save.
TEST_F(UpdateFrameRecords, ASaveOfARestoredFormIsRecordedAsARestore) {
    module_snapshots.snapshots = {stored_snapshot(4, "before save", earlier_network, earlier_monitoring)};
    snapshot_choice = 4;
    UpdateFrame& f = connected_frame();
    ASSERT_TRUE(pump_until([&] { return ended_now().size() == 1; }));
    choose_file_item(f, "Restore settings...");
    review_answers.push_back(true);
    click(f.save_button());
    ASSERT_TRUE(pump_until([&] { return ended_now().size() == 2; }, 10s));
    EXPECT_EQ(ended_now()[1].operation, store::Operation::restore);
    EXPECT_EQ(ended_now()[1].outcome, store::Outcome::done);
    EXPECT_EQ(module.contents().network, earlier_network);

    ASSERT_TRUE(pump_until([&] { return f.connect_button()->IsEnabled(); }, 5s));
    click(f.connect_button());
    ASSERT_TRUE(pump_until([&] { return ended_now().size() == 3 && f.machine().isIdle(); }, 15s));
    text_field(f, "primaryDNS")->ChangeValue("10.0.0.4");
    review_answers.push_back(true);
    click(f.save_button());
    ASSERT_TRUE(pump_until([&] { return ended_now().size() == 4; }, 10s));
    EXPECT_EQ(ended_now()[3].operation, store::Operation::save);
}

}  // namespace
}  // namespace ovrel::gui::test
