/*
 * Builds the program's main window and ties the update workflow to it. The constructor makes the
 * gate, the view, the UpdateMachine, the settings panel and the first controls; start must follow,
 * and runs the start-up services, adds the remaining controls, lays them out and shows the window.
 * Worker messages arrive at present_worker_message, which can show them as boxes that lock the
 * form until the last one is gone. The gate records that the window is closing, and the destructor
 * relies on it to end the background work in a fixed order.
 */
#include "app/gui/update_frame.h"

#include "app/gui/accessible_names.h"
#include "app/gui/frame_view.h"
#include "app/gui/pictures.h"
#include "app/gui/settings_panel.h"
#include "app/gui/spoken_status_bar.h"
#include "app/gui/window_layout.h"
#include "app/gui/worker_box.h"
#include "common/diagnostics.h"
#include "ovrel/build_settings.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <string>
#include <utility>

namespace ovrel::gui {

// A wxWindowIDRef keeps its generated id reserved for as long as it lives, so wxWidgets does not
// give the same id to another control.
const wxWindowIDRef ID_UPDATE = wxWindow::NewControlId();
const wxWindowIDRef ID_CONNECT = wxWindow::NewControlId();
const wxWindowIDRef ID_SAVE_CHANGES = wxWindow::NewControlId();

const char* const settings_refused_message =
    "The module is being written to.\nWait until the save or the firmware update has ended, then try again.\n";

namespace {

// Disabling keeps the user from typing but not the program from setting the text.
wxTextCtrl* shown_only_field(wxWindow* parent) {
    auto* field = new wxTextCtrl(parent, wxID_ANY, wxString());
    field->Enable(false);
    return field;
}

}  // namespace

// The view is handed gate_, and members are initialised in the order of their declaration, so the
// class has to declare gate_ before view_.
UpdateFrame::UpdateFrame(wxWindow* parent, const wxString& title, FrameServices services)
    : wxFrame(parent, wxID_ANY, title),
      services_(std::move(services)),
      gate_(std::make_shared<WindowGate>(static_cast<WorkerMessagePresenter*>(this))),
      view_(std::make_unique<FrameView>(*this, gate_)) {
    Pictures pictures = load_pictures();
    splash_logo_ = pictures.logo;
    CentreOnScreen();
    // The machine works on the view it is given here, so view_ has to exist first and outlast it.
    // A sleeper among the services takes the place of the real one.
    machine_ = std::make_unique<UpdateMachine>(*view_, services_.update,
                                               services_.sleeper ? *services_.sleeper : real_sleeper());
    SetIcons(pictures.icons);

    pnl = new wxPanel(this, wxID_ANY);
    SetBackgroundColour(*wxWHITE);
    pnl->SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_CLOSE_WINDOW, &UpdateFrame::OnClose, this);

    panel_ = std::make_unique<SettingsPanel>(pnl);
    make_column();
}

// Closing is announced first, because a worker message returns at once when the window is closing.
// Otherwise stop_refresh could join a thread that is itself waiting for its message to be
// dismissed. It may have been called before, which its contract allows.
UpdateFrame::~UpdateFrame() {
    gate_->set_closing();
    if (services_.startup.stop_refresh) services_.startup.stop_refresh();
    // The machine goes first, while the window is whole: its destruction
    // waits for a loader run that may still call the view.
    machine_.reset();
    // Last, because a loader run that the machine was waiting for may still have sent messages
    // through the gate.
    gate_->detach();
}

// Makes the controls that start counts on finding: it takes the font of its own buttons from save.
// releaseInfo begins empty and gets its text in show_release.
void UpdateFrame::make_column() {
    firmware_panel_Label = new wxStaticText(pnl, wxID_ANY, "Module Firmware: ");
    firmware_panel = shown_only_field(pnl);
    firmware_server_Label = new wxStaticText(pnl, wxID_ANY, "Latest Firmware: ");
    firmware_server = shown_only_field(pnl);
    releaseInfo = new wxStaticText(pnl, wxID_ANY, "");
    releaseInfo->SetForegroundColour(wxColour(96, 96, 96));

    const wxFont button_font = enlarged_font(false);
    save = new WorkflowButton(pnl, ID_SAVE_CHANGES, "&Save config", wxSize(250, 50), &button_font);
    save->Enable(false);
}

// The order carries meaning: the latest firmware, the e-mail address and the name are asked for
// after the sign-in loop has returned. A service that is empty is skipped, so the window can also
// be started with none of them.
void UpdateFrame::start() {
    // Sign-in and the latest firmware, before the window is first shown.
    if (services_.startup.splash) services_.startup.splash(this, splash_logo_);
    // Lets go of the frame's own hold on the logo, which is not needed after the splash.
    splash_logo_ = wxBitmapBundle();
    if (services_.startup.sign_in_loop) services_.startup.sign_in_loop(this, services_.message);
    // Stays empty without the service or when the cloud gave nothing; take_latest_firmware is
    // called in either case.
    std::optional<FirmwareDescription> latest;
    if (services_.startup.fetch_latest_firmware) {
        latest = services_.startup.fetch_latest_firmware(this, services_.message);
    }
    take_latest_firmware(latest);
    if (services_.startup.user_email) machine_->set_operator(services_.startup.user_email());

    // The null event tells this call from one by the menu, whose handler passes the address of its
    // event.
    OnSettings(nullptr);

    // The width of 250 matches the buttons; -1 leaves the height to the toolkit.
    gauge = new wxGauge(pnl, wxID_ANY, TASK_RANGE, wxDefaultPosition, wxSize(250, -1));
    gauge->SetBackgroundColour(*wxWHITE);
    // wxFrame calls OnCreateStatusBar from here, so the bar is a SpokenStatusBar. It has to exist
    // before SetStatusText below.
    CreateStatusBar(1);
    std::pair<std::string, std::string> name;
    if (services_.startup.user_name) name = services_.startup.user_name();
    SetStatusText(from_utf8("Logged in as " + name.first + " " + name.second));
    GetStatusBar()->SetBackgroundColour(*wxWHITE);

    SetTitle("Ovrel Control Config Tool");

    const wxFont button_font = save->GetFont();
    // The underlined letters (shown while Alt is held) press the buttons.
    connect = new WorkflowButton(pnl, ID_CONNECT, "&Connect", wxSize(250, 50), &button_font);
    update = new WorkflowButton(pnl, ID_UPDATE, "&Update firmware", wxSize(250, 50), &button_font);
    save->Enable(false);
    update->Enable(false);

    // These come after the last control is made: the layout places connect, gauge and update, and
    // name_for_readers names the gauge and moves all three in the tab order.
    do_layout();
    name_for_readers();
    makeMenuBar();

    // Button events travel up to the parent windows, so the frame can catch these two by id; save
    // is bound on the button itself.
    Bind(wxEVT_BUTTON, &UpdateFrame::OnUpdate, this, ID_UPDATE);
    Bind(wxEVT_BUTTON, &UpdateFrame::OnConnect, this, ID_CONNECT);
    save->Bind(wxEVT_BUTTON, &UpdateFrame::OnSave, this);

    // Started once the controls and the menu bar exist, since the background thread may have a
    // message to show as soon as it runs.
    if (services_.startup.start_refresh) services_.startup.start_refresh(worker_message());

    Show();
    connect->SetFocus();
}

// Replaces the bar that wxFrame would make by itself. The field count is set here because a new
// wxStatusBar starts with one field whatever number was asked for.
wxStatusBar* UpdateFrame::OnCreateStatusBar(int number, long style, wxWindowID id, const wxString& name) {
    auto* bar = new SpokenStatusBar(this, id, style, name);
    bar->SetFieldsCount(number);
    return bar;
}

void UpdateFrame::name_for_readers() {
    name_by_labels({{firmware_panel_Label, firmware_panel}, {firmware_server_Label, firmware_server}});
    set_accessible_name(gauge, "Progress");
    // The keyboard goes down the form and Save config, then down the column
    // of Connect, as the window shows them.
    wxWindow* previous = save;
    // Each window is placed after the one before it, so the order of this list becomes the tab
    // order. The labels are moved too, so that each stays right before its field.
    for (wxWindow* window :
         std::initializer_list<wxWindow*>{connect, gauge, update, firmware_panel_Label, firmware_panel,
                                          firmware_server_Label, firmware_server, releaseInfo}) {
        window->MoveAfterInTabOrder(previous);
        previous = window;
    }
}

// Finds a new place for the keyboard when the focused control has been disabled or nothing has the
// focus. While a worker box is open the form is locked and the box should keep the focus, so
// nothing is done then.
void UpdateFrame::keep_focus() {
    if (!worker_boxes_.empty() || gate_->closing()) return;
    wxWindow* focus = wxWindow::FindFocus();
    // Focus in another window (a dialog, a box) is left where it is.
    if (focus && (focus->IsEnabled() || wxGetTopLevelParent(focus) != this)) return;
    // In order of preference. The null test covers connect and update, which are made only in
    // start.
    for (wxWindow* button : {connect, save, update}) {
        if (button && button->IsEnabled()) {
            button->SetFocus();
            return;
        }
    }
    // With no button enabled, the first visible child that accepts the focus gets it, in tab
    // order. If there is none, the focus stays as it is.
    for (wxWindow* child : pnl->GetChildren()) {
        if (child->IsShown() && child->IsEnabled() && child->AcceptsFocus()) {
            child->SetFocus();
            return;
        }
    }
}

UpdateView& UpdateFrame::view() { return *view_; }

WorkerMessageFn UpdateFrame::worker_message() const { return view_->worker_message(); }

bool UpdateFrame::closing() const { return gate_->closing(); }

void UpdateFrame::show_release(const FirmwareRelease& release) {
    releaseInfo->SetLabelText(from_utf8(release_line(release)));
    // Wrap works by putting line breaks into the label, so it has to be repeated after each new
    // text. 250 is the width of the buttons above.
    releaseInfo->Wrap(250);
    const std::string details = release_details(release);
    // A disabled field shows no tooltip on every platform: the line and the
    // label carry it.
    for (wxWindow* window : {static_cast<wxWindow*>(releaseInfo), static_cast<wxWindow*>(firmware_server_Label)}) {
        // Without details the tooltip is removed, or that of a release shown earlier would remain.
        if (details.empty()) {
            window->UnsetToolTip();
        } else {
            window->SetToolTip(from_utf8(details));
        }
    }
}

void UpdateFrame::do_layout() {
    auto* form_column = new wxBoxSizer(wxVERTICAL);
    form_column->Add(panel_->make_layout(), 0, wxEXPAND);
    // With proportion 1 against the form's 0, the button takes whatever height is left over in the
    // column.
    form_column->Add(save, 1, wxALIGN_RIGHT | wxALL, 5);

    // The column of Connect, the gauge, Update firmware and the versions.
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    // An empty sizer whose border alone takes up room: it moves the column's first button down by
    // 25.
    buttons->Add(new wxBoxSizer(wxHORIZONTAL), 0, wxTOP | wxLEFT, 25);
    buttons->Add(make_row({{connect, 1}}), 0);
    buttons->Add(make_row({{gauge, 1}}), 0);
    buttons->Add(make_row({{update, 1}}), 0);
    buttons->Add(make_row({{firmware_panel_Label, 1}, {firmware_panel, 1}}), 0);
    buttons->Add(make_row({{firmware_server_Label, 1}, {firmware_server, 1}}), 0);
    buttons->Add(releaseInfo, 0, wxLEFT | wxRIGHT, 5);

    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    columns->Add(form_column, 0, wxEXPAND);
    columns->Add(buttons, 0, wxEXPAND);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(columns, 0, wxEXPAND);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(inner, 0, wxEXPAND);

    // The controls are the panel's children, so the sizer is the panel's;
    // the frame holds the panel and takes the minimal size of it all.
    pnl->SetSizer(outer);
    auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
    frame_sizer->Add(pnl, 1, wxEXPAND);
    SetSizerAndFit(frame_sizer);

    show_machine_records();
}

void UpdateFrame::makeMenuBar() {
    auto* file = new wxMenu;
    wxMenuItem* settings = file->Append(wxID_ANY, "&Settings...\tCtrl-H", "Serial port settings");
    // Kept for enable_input, which greys this entry while a worker box is open.
    settings_item_ = settings->GetId();
    file->AppendSeparator();
    wxMenuItem* export_settings =
        file->Append(wxID_ANY, "&Export settings...", "Save the form's settings to a file, for other modules");
    wxMenuItem* import_settings =
        file->Append(wxID_ANY, "&Import settings...", "Fill the form from a settings file; Save config writes it");
    wxMenuItem* restore_settings = file->Append(wxID_ANY, "&Restore settings...",
                                                "Fill the form from a snapshot of this module; Save config writes it");
    file->AppendSeparator();
    wxMenuItem* history =
        file->Append(wxID_ANY, "&History...", "The record of every operation on a module made on this computer");
    file->AppendSeparator();
    // No text is given, as for wxID_ABOUT below: wxWidgets supplies the label of a stock id.
    file->Append(wxID_EXIT);
    auto* help = new wxMenu;
    wxMenuItem* support_log =
        help->Append(wxID_ANY, "Save support &log...", "Save what the program did, to send to support");
    help->Append(wxID_ABOUT);

    // The bar takes over the menus and the frame takes over the bar, so none of them is deleted by
    // hand.
    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(help, "&Help");
    SetMenuBar(bar);

    Bind(
        wxEVT_MENU, [this](wxCommandEvent& event) { OnSettings(&event); }, settings->GetId());
    // Greyed while it would be refused, so that the installer sees it before
    // choosing it. The handler checks again: an accelerator may come first.
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(settings_allowed()); }, settings->GetId());
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnExportSettings(); }, export_settings->GetId());
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnImportSettings(); }, import_settings->GetId());
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnRestoreSettings(); }, restore_settings->GetId());
    // Filling the form from a file or a snapshot and exporting it share one condition, apart from
    // that of the serial port settings.
    for (wxMenuItem* item : {export_settings, import_settings, restore_settings}) {
        Bind(
            wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(profile_allowed()); }, item->GetId());
    }
    // History and the support log have no update handler and are left out of enable_input, so they
    // can be opened while a module is being written to.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnHistory(); }, history->GetId());
    // Close sends the close event, so Exit takes the same way through OnClose as the window's own
    // close button.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
    Bind(wxEVT_MENU, &UpdateFrame::OnAbout, this, wxID_ABOUT);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnSaveSupportLog(); }, support_log->GetId());
}

// The test relies on history_ being null again once its window has been destroyed. An open window
// is also refreshed, to take in operations recorded since it was opened.
void UpdateFrame::OnHistory() {
    // One window, brought forward when it is open already.
    if (history_) {
        history_->Raise();
        history_->refresh();
        return;
    }
    history_ = new HistoryWindow(this, services_.history);
    history_->Show();
}

// Gives nothing when the dialog is cancelled. The dialog itself asks before an existing file is
// chosen, so a returned path may name a file that is to be replaced.
std::optional<std::string> ask_support_log_path(wxWindow* parent) {
    wxFileDialog dialog(parent, "Save support log", wxEmptyString, "ovrel-support-log.txt",
                        "Text files (*.txt)|*.txt|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return to_utf8(dialog.GetPath());
}

void UpdateFrame::OnAbout(wxCommandEvent&) {
    // The version is what support asks for first: the one the support log
    // and ovrel-cli --version give.
    services_.message(from_utf8("Ovrel Control Config Tool\nVersion " + std::string(build_settings::program_version) +
                                "\nReads, edits and saves the settings of the Ovrel Control IP "
                                "module and updates its firmware from OvrelCloud."),
                      "About Ovrel Control Config Tool", wxOK | wxICON_INFORMATION, this);
}

// --- worker messages ---

void UpdateFrame::say(const std::string& text) {
    services_.message(from_utf8(text), caption_ksv, wxOK | wxICON_INFORMATION, this);
}

// The worker waits until dismissed is called, so both ways have to lead to it. A closable box
// takes it over and this method returns while the box is still open; otherwise it is called here,
// after the message service has returned.
void UpdateFrame::present_worker_message(const std::string& text, const std::string& caption,
                                         std::function<void()> dismissed) {
    if (services_.closable_worker_messages) {
        show_worker_box(from_utf8(text), from_utf8(caption), std::move(dismissed));
        return;
    }
    services_.message(from_utf8(text), from_utf8(caption), wxOK | wxICON_INFORMATION, this);
    dismissed();
}

void UpdateFrame::show_worker_box(const wxString& text, const wxString& caption, std::function<void()> dismissed) {
    auto* box = new WorkerBox(
        this, text, caption, [this](WorkerBox* gone) { worker_box_gone(gone); }, std::move(dismissed));
    worker_boxes_.push_back(box);
    // Only the first box saves the focus and locks the form. If box B opens while A is shown, the
    // focus is in A, and saving it again would lose the control the installer was using.
    if (worker_boxes_.size() == 1) {
        // Read before the form is disabled, since disabling can take the focus away from the
        // control.
        focus_before_box_ = wxWindow::FindFocus();
        enable_input(false);
    }
    box->Show();
    box->Raise();
    box->ok()->SetFocus();
}

// Runs through the callback each box was given, and takes the box off the list without destroying
// it. Boxes may go in any order: with A and B open, the form stays locked until both are gone.
// While the window is closing it is not unlocked again.
void UpdateFrame::worker_box_gone(WorkerBox* box) {
    worker_boxes_.erase(std::remove(worker_boxes_.begin(), worker_boxes_.end(), box), worker_boxes_.end());
    if (worker_boxes_.empty() && !gate_->closing()) {
        // Has to come before the focus is restored: a control inside a disabled panel reports
        // itself as disabled, and the test below would turn it down.
        enable_input(true);
        // Back where the installer was, when that still takes the keyboard.
        wxWindow* before = focus_before_box_.get();
        focus_before_box_ = nullptr;
        if (before && before->IsEnabled() && wxGetTopLevelParent(before) == this) before->SetFocus();
        // Falls back to a button or another field when the earlier control is gone or disabled.
        keep_focus();
    }
}

// Disabling the panel stops all its children but keeps each one's own state, so a button that was
// disabled before the box is still disabled after it.
void UpdateFrame::enable_input(bool on) {
    pnl->Enable(on);
    // There is no menu bar until makeMenuBar has run, and a message may come before that.
    if (wxMenuBar* bar = GetMenuBar()) {
        bar->Enable(settings_item_, on);
        bar->Enable(wxID_ABOUT, on);
    }
}

}  // namespace ovrel::gui
