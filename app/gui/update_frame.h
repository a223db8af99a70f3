#pragma once

#include "app/gui/gui_support.h"
#include "app/gui/login_dialog.h"
#include "app/gui/history_window.h"
#include "app/gui/profile_dialogs.h"
#include "app/gui/restore_dialog.h"
#include "app/gui/review_dialog.h"
#include "app/gui/serial_config_dialog.h"
#include "app/gui/startup_services.h"
#include "app/gui/window_gate.h"
#include "app/workflow/update_machine.h"
#include "common/sleeper.h"
#include "platform/port_settings.h"

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/frame.h>
#include <wx/weakref.h>
#include <wx/windowid.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxButton;
class wxCloseEvent;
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
    // Asked after a Save press passed the form's checks and before anything is
    // sent; false: nothing is sent and the form keeps its edits.
    ReviewFn review = review_dialog();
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
    // Where File, Export settings... writes and whether with the receiver
    // password, and the file Import settings... reads; nothing when the
    // installer cancels. The real ones are the toolkit's file dialogs.
    std::function<std::optional<ProfileExportChoice>(wxWindow*)> choose_profile_export = ask_profile_export;
    std::function<std::optional<std::string>(wxWindow*)> choose_profile_import = ask_profile_import;
    // File, Restore settings...: the module's snapshots, the installer's
    // choice among them, and the Yes/No offer after a firmware update.
    SnapshotListFn module_snapshots = stored_snapshots();
    ChooseSnapshotFn choose_snapshot = restore_dialog();
    QuestionFn question = question_box();
    // File, History...: where the record is read and exported.
    HistoryServices history;
};

class FrameView;
class SettingsPanel;
class WorkerBox;

// The main window: the settings form (SettingsPanel), the column with
// Connect, the progress gauge, Update firmware and the firmware versions,
// Save config, the status bar and the menus. It owns the device state machine
// and the machine's view (FrameView), and its handlers are the only code that
// asks anything of the machine.
//
// GUI thread only; other threads reach the window through view().
class UpdateFrame : public wxFrame, private WorkerMessagePresenter {
public:
    // Makes the window's panel and the settings form, hidden; start() does
    // the rest.
    UpdateFrame(wxWindow* parent, const wxString& title, FrameServices services = FrameServices());
    ~UpdateFrame() override;

    // Start-up, before the window is first shown: the splash, the sign-in,
    // the latest firmware, the port dialog, the rest of the window, the token
    // upkeep, and the window shown. Called once, right after construction.
    void start();

    UpdateView& view();
    UpdateMachine& machine() { return *machine_; }
    const platform::PortSettings& port_settings() const { return serial; }
    bool closing() const;
    // Whether the module is being written to in a way that must not be cut: a
    // save (its two strings) or a loader run. A download or the boot countdown
    // is not: closing then leaves the module as it was, or waiting in its boot
    // loader, as closing the window always does.
    bool write_must_end_first() const;
    // Shows a message from a worker thread the way showMessage does, with its
    // own caption. Stays valid after the window is gone.
    WorkerMessageFn worker_message() const;
    // The connected module's identity, a copy (any thread).
    Unit module_identity() const;
    // A message box with the caption "KSV NZ".
    void say(const std::string& text);
    // After a firmware update changed the module's settings (`changed`, by
    // their labels): asks whether to fill the form from `before`.
    void offer_restore(const Snapshot& before, const std::vector<std::string>& changed);

    // --- the controls, for the view and the tests ---
    SettingsPanel& settings() { return *panel_; }
    wxPanel* panel() const { return pnl; }
    wxButton* connect_button() const { return connect; }
    wxButton* save_button() const { return save; }
    wxButton* update_button() const { return update; }
    wxGauge* progress_gauge() const { return gauge; }
    wxTextCtrl* module_firmware_field() const { return firmware_panel; }
    wxStaticText* module_firmware_label() const { return firmware_panel_Label; }
    wxTextCtrl* latest_firmware_field() const { return firmware_server; }
    wxStaticText* latest_firmware_label() const { return firmware_server_Label; }
    // File, History...'s window while it is open; null otherwise.
    HistoryWindow* history_window() const { return history_; }
    // The latest release's date, size and first line of its note, with the
    // whole note as its tooltip; empty when the cloud said nothing of them.
    wxStaticText* release_info() const { return releaseInfo; }
    // Gives the keyboard focus back to a control that takes it (Connect,
    // Save config, Update firmware, else the form) when it was on none or on
    // one just disabled; focus in a dialog or a box stays there.
    void keep_focus();

    // The worker messages that are up (closable_worker_messages).
    std::size_t worker_boxes_up() const { return worker_boxes_.size(); }

private:
    void make_column();
    void do_layout();
    void makeMenuBar();
    void name_for_readers();
    wxStatusBar* OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) override;
    void show_release(const FirmwareRelease& release);
    void OnSaveSupportLog();
    // File, History...: the window of the record of operations, at any time.
    void OnHistory();
    // File, Export settings... and Import settings... (profile_handlers.cpp),
    // offered while a module is connected and its run waits in idle.
    void OnExportSettings();
    void OnImportSettings();
    bool profile_allowed() const;
    // File, Restore settings... (restore_handlers.cpp), offered as the two above.
    void OnRestoreSettings();
    // Fills the form from the snapshot and marks what that changed, as an
    // import does; nothing reaches the module before Save config.
    void fill_from_snapshot(const Snapshot& earlier);

    // --- handlers: everything the window asks of the machine ---
    void take_latest_firmware(const std::optional<FirmwareDescription>& latest);
    void show_machine_records();
    void OnConnect(wxCommandEvent& event);
    void OnUpdate(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    // From the menu with an event; at start-up without one.
    void OnSettings(wxCommandEvent* event);
    void OnClose(wxCloseEvent& event);
    void OnAbout(wxCommandEvent& event);
    // File, Settings... is offered while no worker's message is up and the
    // run is not writing to the module.
    bool settings_allowed() const;

    // A worker's message, on the GUI thread (posted by the gate): a box of
    // the window's own or, without closable_worker_messages, a modal one.
    void present_worker_message(const std::string& text, const std::string& caption,
                                std::function<void()> dismissed) override;
    void show_worker_box(const wxString& text, const wxString& caption, std::function<void()> dismissed);
    void worker_box_gone(WorkerBox* box);
    // While a worker's message is up the window takes no other input than its
    // close box (and File, Exit), as under a modal box.
    void enable_input(bool on);

    FrameServices services_;
    std::shared_ptr<WindowGate> gate_;
    std::unique_ptr<FrameView> view_;
    std::unique_ptr<UpdateMachine> machine_;
    platform::PortSettings serial;
    std::optional<FirmwareDescription> firmware;
    wxBitmapBundle splash_logo_;  // until start() has shown it
    std::unique_ptr<SettingsPanel> panel_;
    std::vector<WorkerBox*> worker_boxes_;
    wxWeakRef<wxWindow> focus_before_box_;  // while a worker's message is up
    int settings_item_ = wxID_ANY;
    // After closing: ticks until a loader run still transferring has ended.
    std::unique_ptr<wxTimer> loader_wait_;
    wxWeakRef<HistoryWindow> history_;

    // The controls keep the names the window's controls have always had
    // (pnl, firmware_panel_Label, ...), letter for letter.
    wxPanel* pnl = nullptr;
    wxStaticText* firmware_panel_Label = nullptr;
    wxTextCtrl* firmware_panel = nullptr;
    wxStaticText* firmware_server_Label = nullptr;
    wxTextCtrl* firmware_server = nullptr;
    wxStaticText* releaseInfo = nullptr;
    wxButton* save = nullptr;
    wxGauge* gauge = nullptr;
    wxButton* connect = nullptr;
    wxButton* update = nullptr;
};

}  // namespace ovrel::gui
