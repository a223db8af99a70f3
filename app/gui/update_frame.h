#pragma once

#include "app/form/settings_form.h"
#include "app/gui/gui_support.h"
#include "app/gui/serial_config_dialog.h"
#include "app/gui/startup_services.h"
#include "app/workflow/taskbar_progress.h"
#include "app/workflow/update_machine.h"
#include "app/workflow/update_view.h"
#include "common/sleeper.h"
#include "platform/port_settings.h"

#include <wx/frame.h>
#include <wx/windowid.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxBitmap;
class wxButton;
class wxCheckBox;
class wxCloseEvent;
class wxComboBox;
class wxCommandEvent;
class wxGauge;
class wxPanel;
class wxStaticText;
class wxTextCtrl;
class wxTimer;

namespace ovrel::gui {

// Identifiers of the window's buttons, made once per process.
extern const wxWindowIDRef ID_UPDATE;
extern const wxWindowIDRef ID_CONNECT;
extern const wxWindowIDRef ID_SAVE_CHANGES;

// The message of File, Settings... while the module is being written to.
extern const char* const settings_refused_message;

inline constexpr int TASK_RANGE = 100;

// The toolkit's save dialog, for the support log.
std::optional<std::string> ask_support_log_path(wxWindow* parent);

// What the window needs from outside. The defaults are the real program;
// tests replace the cloud, the port list and the message boxes.
struct FrameServices {
    StartupServices startup;
    UpdateServices update;              // for the state machine
    MessageFn message = message_box();  // every box the window shows
    SerialConfigDialog::PortLister list_ports = platform::list_ports;
    Sleeper* sleeper = nullptr;  // the machine's pauses; real time when null
    // Messages of worker threads (the state machine, the loader, the token
    // refresh) in a box of the window's own that leaves the window's close box
    // working: a modal box would take every input of the window, its close box
    // included, and a run may ask again at once each time it is dismissed (a
    // MAC read that keeps failing). False: through `message`, modally.
    bool closable_worker_messages = true;
    // Where Help, Save support log... writes; nothing when the installer
    // cancels. The real one asks with the toolkit's save dialog.
    std::function<std::optional<std::string>(wxWindow*)> choose_support_log_path = ask_support_log_path;
};

class WindowGate;
class WorkerBox;

// The main window: the settings form, the module's identity, Connect, Save
// config, Update firmware with the progress gauge, and the status bar. It owns
// the device state machine and is its view.
//
// Threads: every control is touched on the GUI thread only. The UpdateView
// operations may be called from any thread: a call on the GUI thread is
// carried out at once; a call from another thread is posted to the GUI thread
// and carried out there in call order, and only showMessage waits, until the
// box is dismissed. Once the window starts closing, showMessage returns at
// once (a waiting caller is released) and every later or still pending call
// does nothing, also after the window is gone.
class UpdateFrame : public wxFrame, public UpdateView {
public:
    UpdateFrame(wxWindow* parent, const wxString& title, FrameServices services = FrameServices());
    ~UpdateFrame() override;

    // --- UpdateView (any thread) ---
    void SetStatusText(const std::string& text) override;
    void setGauge(int value) override;
    void enableConnect(bool on) override;
    void enableSave(bool on) override;
    void enableUpdate(bool on) override;
    void showModuleFirmware(const std::string& text) override;
    void updateValues(const monitor_settings& mon, const network_settings& net) override;
    void checkDhcp() override;
    void checkMonEnabled() override;
    void showMessage(const std::string& text) override;

    // --- GUI thread ---
    void do_layout();
    void makeMenuBar();

    void OnConnect(wxCommandEvent& event);
    void OnUpdate(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnDhcp(wxCommandEvent& event);
    void OnMonitor(wxCommandEvent& event);
    // From the menu with an event; at start-up without one.
    void OnSettings(wxCommandEvent* event);
    void OnClose(wxCloseEvent& event);
    void OnAbout(wxCommandEvent& event);

    // The form's controls as plain values, for the settings form's logic.
    form::FormValues formValues() const;

    UpdateMachine& machine() { return *machine_; }
    const platform::PortSettings& port_settings() const { return serial; }
    bool closing() const;
    // Shows a message from a worker thread the way showMessage does, with its
    // own caption. Stays valid after the window is gone.
    WorkerMessageFn worker_message() const;

    // The controls keep the names the window's controls have always had
    // (pnl, firmware_panel_Label, ...), letter for letter.
    wxPanel* pnl;
    wxStaticText* networkLabel;
    wxStaticText* dhcpLabel;
    wxCheckBox* dhcpCheckbox;
    wxStaticText* staticAddressLabel;
    wxTextCtrl* staticAddress;
    wxStaticText* subnetMaskLabel;
    wxTextCtrl* subnetMask;
    wxStaticText* primaryGatewayLabel;
    wxTextCtrl* primaryGateway;
    wxStaticText* secondaryGatewayLabel;
    wxTextCtrl* secondaryGateway;
    wxStaticText* primaryDNSLabel;
    wxTextCtrl* primaryDNS;
    wxStaticText* secondaryDNSLabel;
    wxTextCtrl* secondaryDNS;
    wxStaticText* passwordLabel;
    wxTextCtrl* password;
    wxStaticText* macLabel;
    wxTextCtrl* mac;
    wxStaticText* serialNumberLabel;
    wxTextCtrl* serialNumber;
    wxStaticText* firmware_panel_Label;
    wxTextCtrl* firmware_panel;
    wxStaticText* firmware_server_Label;
    wxTextCtrl* firmware_server;
    // The latest release's date, size and first line of its note, with the
    // whole note as its tooltip; empty when the cloud said nothing of them.
    wxStaticText* releaseInfo;
    wxStaticText* monitorLabel;
    wxStaticText* monitorEnableLabel;
    wxCheckBox* monitorEnableCheckbox;
    wxStaticText* accountCodeLabel;
    wxTextCtrl* accountCode;
    wxStaticText* primaryMonitorIpLabel;
    wxTextCtrl* primaryMonitorIp;
    wxStaticText* primaryPollLabel;
    wxTextCtrl* primaryPoll;
    wxStaticText* secondaryMonitorIpLabel;
    wxTextCtrl* secondaryMonitorIp;
    wxStaticText* secondaryPollLabel;
    wxTextCtrl* secondaryPoll;
    wxStaticText* primaryMonitorPortLabel;
    wxTextCtrl* primaryMonitorPort;
    wxStaticText* secondaryMonitorPortLabel;
    wxTextCtrl* secondaryMonitorPort;
    wxStaticText* pollTimeLabel;
    wxStaticText* pollTimeHoursLabel;
    wxStaticText* pollTimeMinLabel;
    wxTextCtrl* pollTimeHours;
    wxTextCtrl* pollTimeMinutes;
    wxStaticText* monitorFormatLabel;
    wxComboBox* monitorFormat;
    wxStaticText* monitorUserLabel;
    wxTextCtrl* monitorUser;
    wxStaticText* monitorPassLabel;
    wxTextCtrl* monitorPass;
    wxButton* save;
    wxGauge* gauge;
    wxButton* connect;
    wxButton* update;

    // The worker messages that are up (closable_worker_messages).
    std::size_t worker_boxes_up() const { return worker_boxes_.size(); }

private:
    // Carries `call` out on the GUI thread: at once when called there,
    // posted otherwise; never once the window is closing.
    void on_gui(std::function<void(UpdateFrame&)> call);
    void make_controls();
    void show_release(const FirmwareRelease& release);
    void OnSaveSupportLog();
    void applyValues(const Unit& unit, const monitor_settings& mon, const network_settings& net);
    void applyCheckDhcp();
    void applyCheckMonEnabled();
    void say(const std::string& text);  // GUI thread, caption "KSV NZ"
public:
    // A worker's message, on the GUI thread (posted by the gate): a box of
    // the window's own or, without closable_worker_messages, a modal one.
    // `dismissed` runs once the installer has dismissed it.
    void present_worker_message(const std::string& text, const std::string& caption, std::function<void()> dismissed);

private:
    void show_worker_box(const wxString& text, const wxString& caption, std::function<void()> dismissed);
    void worker_box_gone(WorkerBox* box);
    // While a worker's message is up the window takes no other input than its
    // close box (and File, Exit), as under a modal box.
    void enable_input(bool on);
    // File, Settings... is offered while no worker's message is up and the
    // run is not writing to the module.
    bool settings_allowed() const;

    FrameServices services_;
    std::shared_ptr<WindowGate> gate_;
    std::unique_ptr<UpdateMachine> machine_;
    platform::PortSettings serial;
    std::optional<FirmwareDescription> firmware;
    std::vector<WorkerBox*> worker_boxes_;
    int settings_item_ = wxID_ANY;
    // What the taskbar button shows of a firmware transfer (GUI thread).
    TaskbarProgress taskbar_;
    // After closing: ticks until a loader run still transferring has ended.
    std::unique_ptr<wxTimer> loader_wait_;
};

}  // namespace ovrel::gui
