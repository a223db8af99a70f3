#include "app/gui/update_frame.h"

#include "app/form/shown_text.h"
#include "app/gui/pictures.h"
#include "app/gui/taskbar_button.h"
#include "app/gui/window_gate.h"
#include "app/gui/worker_box.h"
#include "common/diagnostics.h"
#include "common/support_log.h"
#include "ovrel/build_settings.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/datetime.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace ovrel::gui {

const wxWindowIDRef ID_UPDATE = wxWindow::NewControlId();
const wxWindowIDRef ID_CONNECT = wxWindow::NewControlId();
const wxWindowIDRef ID_SAVE_CHANGES = wxWindow::NewControlId();

const char* const settings_refused_message =
    "The module is being written to.\nWait until the save or the firmware update has ended, then try again.\n";

namespace {

wxFont enlarged_font(bool bold) {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(font.GetPointSize() + 5);
    if (bold) font.MakeBold();
    return font;
}

// A horizontal row of the form: each item with its proportion and a 5-pixel
// border on all sides.
struct RowItem {
    wxWindow* window;
    int proportion;
    int align = 0;
};

wxBoxSizer* make_row(std::initializer_list<RowItem> items) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (const auto& item : items) row->Add(item.window, item.proportion, wxALL | item.align, 5);
    return row;
}

void set_text(wxTextCtrl* control, const std::string& text) {
    const wxString value = from_utf8(text);
    if (control->GetValue() != value) control->ChangeValue(value);
}

// The module's replies keep their line end; a one-line field that only shows
// the value has no use for it.
std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

UpdateFrame::UpdateFrame(wxWindow* parent, const wxString& title, FrameServices services)
    : wxFrame(parent, wxID_ANY, title), services_(std::move(services)), gate_(std::make_shared<WindowGate>(this)) {
    Pictures pictures = load_pictures();
    CentreOnScreen();
    machine_ = std::make_unique<UpdateMachine>(*this, services_.update,
                                               services_.sleeper ? *services_.sleeper : real_sleeper());
    SetIcon(pictures.icon);

    pnl = new wxPanel(this, wxID_ANY);
    SetBackgroundColour(*wxWHITE);
    pnl->SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_CLOSE_WINDOW, &UpdateFrame::OnClose, this);

    make_controls();

    // Sign-in and the latest firmware, before the window is first shown.
    if (services_.startup.splash) services_.startup.splash(this, pictures.logo);
    if (services_.startup.sign_in_loop) services_.startup.sign_in_loop(this, services_.message);
    if (services_.startup.fetch_latest_firmware) {
        firmware = services_.startup.fetch_latest_firmware(this, services_.message);
    }
    machine_->set_firmware(firmware);
    if (firmware) {
        set_text(firmware_server, firmware->version_name);
        show_release(firmware->release);
    }

    OnSettings(nullptr);

    gauge = new wxGauge(pnl, wxID_ANY, TASK_RANGE, wxDefaultPosition, wxSize(250, -1));
    gauge->SetBackgroundColour(*wxWHITE);
    CreateStatusBar(1);
    std::pair<std::string, std::string> name;
    if (services_.startup.user_name) name = services_.startup.user_name();
    wxFrame::SetStatusText(from_utf8("Logged in as " + name.first + " " + name.second));
    GetStatusBar()->SetBackgroundColour(*wxWHITE);

    SetTitle("Ovrel Control Config Tool");

    const wxFont button_font = save->GetFont();
    connect = new WorkflowButton(pnl, ID_CONNECT, "Connect", wxSize(250, 50), &button_font);
    update = new WorkflowButton(pnl, ID_UPDATE, "Update firmware", wxSize(250, 50), &button_font);
    save->Enable(false);
    update->Enable(false);

    do_layout();
    makeMenuBar();

    Bind(wxEVT_BUTTON, &UpdateFrame::OnUpdate, this, ID_UPDATE);
    Bind(wxEVT_BUTTON, &UpdateFrame::OnConnect, this, ID_CONNECT);
    save->Bind(wxEVT_BUTTON, &UpdateFrame::OnSave, this);
    dhcpCheckbox->Bind(wxEVT_CHECKBOX, &UpdateFrame::OnDhcp, this);
    monitorEnableCheckbox->Bind(wxEVT_CHECKBOX, &UpdateFrame::OnMonitor, this);

    if (services_.startup.start_refresh) services_.startup.start_refresh(worker_message());

    Show();
}

UpdateFrame::~UpdateFrame() {
    gate_->set_closing();
    if (services_.startup.stop_refresh) services_.startup.stop_refresh();
    // The machine goes first, while the window is whole: its destruction
    // waits for a loader run that may still call the view.
    machine_.reset();
    gate_->detach();
}

void UpdateFrame::show_release(const FirmwareRelease& release) {
    releaseInfo->SetLabelText(from_utf8(release_line(release)));
    releaseInfo->Wrap(250);
    const std::string details = release_details(release);
    // A disabled field shows no tooltip on every platform: the line and the
    // label carry it.
    for (wxWindow* window : {static_cast<wxWindow*>(releaseInfo), static_cast<wxWindow*>(firmware_server_Label)}) {
        if (details.empty()) {
            window->UnsetToolTip();
        } else {
            window->SetToolTip(from_utf8(details));
        }
    }
}

void UpdateFrame::make_controls() {
    const wxFont heading = enlarged_font(true);
    auto label = [this](const char* text) { return new wxStaticText(pnl, wxID_ANY, text); };
    auto field = [this](unsigned long max_length, long style = 0) -> wxTextCtrl* {
        if (max_length == 0) return new wxTextCtrl(pnl, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style);
        return new LimitedTextCtrl(pnl, max_length, style);
    };

    networkLabel = label("Network Config");
    networkLabel->SetFont(heading);
    dhcpLabel = label("DHCP Enable");
    dhcpCheckbox = new wxCheckBox(pnl, wxID_ANY, wxString());
    staticAddressLabel = label("Static IP Address");
    staticAddress = field(15);
    subnetMaskLabel = label("Subnet Mask");
    subnetMask = field(15);
    primaryGatewayLabel = label("Primary Gateway");
    primaryGateway = field(15);
    secondaryGatewayLabel = label("Secondary Gateway");
    secondaryGateway = field(15);
    primaryDNSLabel = label("Primary DNS");
    primaryDNS = field(15);
    secondaryDNSLabel = label("Secondary DNS");
    secondaryDNS = field(15);
    passwordLabel = label("Password");
    password = field(16, wxTE_PASSWORD);
    passwordLabel->Hide();
    password->Hide();
    macLabel = label("MAC Address");
    mac = field(0);
    mac->Enable(false);
    serialNumberLabel = label("Serial number");
    serialNumber = field(0);
    serialNumber->Enable(false);
    firmware_panel_Label = label("Module Firmware: ");
    firmware_panel = field(0);
    firmware_panel->Enable(false);
    firmware_server_Label = label("Latest Firmware: ");
    firmware_server = field(0);
    firmware_server->Enable(false);
    releaseInfo = label("");
    releaseInfo->SetForegroundColour(wxColour(96, 96, 96));

    monitorLabel = label("Monitoring Config");
    monitorLabel->SetFont(heading);
    monitorEnableLabel = label("Enable CID Monitoring");
    monitorEnableCheckbox = new wxCheckBox(pnl, wxID_ANY, wxString());
    accountCodeLabel = label("Account code");
    accountCode = field(0);
    primaryMonitorIpLabel = label("Primary Monitor IP");
    primaryMonitorIp = field(32);
    primaryPollLabel = label("Primary poll code");
    primaryPoll = field(3);
    secondaryMonitorIpLabel = label("Secondary Monitor IP");
    secondaryMonitorIp = field(32);
    secondaryPollLabel = label("Secondary Poll code");
    secondaryPoll = field(3);
    primaryMonitorPortLabel = label("Primary Monitor Port");
    primaryMonitorPort = field(5);
    secondaryMonitorPortLabel = label("Secondary Monitor Port");
    secondaryMonitorPort = field(5);
    pollTimeLabel = label("Poll time");
    pollTimeHoursLabel = label("Hours");
    pollTimeMinLabel = label("Minutes");
    pollTimeHours = field(2);
    pollTimeMinutes = field(2);
    monitorFormatLabel = label("Reporting format");
    const wxString formats[] = {form::format_csv_ip.data(), form::format_patriot.data()};
    monitorFormat =
        new wxComboBox(pnl, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 2, formats, wxCB_DROPDOWN);
    monitorUserLabel = label("Username");
    monitorUser = field(16);
    monitorPassLabel = label("Password");
    monitorPass = field(16);

    const wxFont button_font = enlarged_font(false);
    save = new WorkflowButton(pnl, ID_SAVE_CHANGES, "Save config", wxSize(250, 50), &button_font);
    save->Enable(false);
}

void UpdateFrame::do_layout() {
    // The network group.
    auto* network = new wxStaticBoxSizer(new wxStaticBox(pnl, wxID_ANY, wxString()), wxVERTICAL);
    network->Add(make_row({{networkLabel, 1}}), 0, wxALL, 4);
    network->Add(make_row({{dhcpLabel, 1}, {dhcpCheckbox, 1, wxALIGN_CENTER_VERTICAL}}), 0, wxALL, 4);
    network->Add(make_row({{macLabel, 1}, {mac, 2, wxALIGN_CENTER_VERTICAL}}), 0, wxALL | wxEXPAND, 4);
    network->Add(make_row({{serialNumberLabel, 1}, {serialNumber, 2, wxALIGN_CENTER_VERTICAL}}), 0, wxALL | wxEXPAND,
                 4);
    const std::pair<wxStaticText*, wxTextCtrl*> address_rows[] = {
        {staticAddressLabel, staticAddress},       {subnetMaskLabel, subnetMask}, {primaryGatewayLabel, primaryGateway},
        {secondaryGatewayLabel, secondaryGateway}, {primaryDNSLabel, primaryDNS}, {secondaryDNSLabel, secondaryDNS},
    };
    for (const auto& [label, control] : address_rows) {
        network->Add(make_row({{label, 1}, {control, 2}}), 0, wxALL | wxEXPAND, 4);
    }
    // The network password is kept but never shown: its row stays empty.
    network->Add(new wxBoxSizer(wxHORIZONTAL), 0, wxALL | wxEXPAND, 4);

    // The monitoring group.
    auto* monitoring = new wxStaticBoxSizer(new wxStaticBox(pnl, wxID_ANY, wxString()), wxVERTICAL);
    monitoring->Add(make_row({{monitorLabel, 1}}), 0, wxALL, 4);
    const std::pair<wxWindow*, wxWindow*> monitoring_rows[] = {
        {monitorEnableLabel, monitorEnableCheckbox},
        {accountCodeLabel, accountCode},
        {monitorFormatLabel, monitorFormat},
        {primaryMonitorIpLabel, primaryMonitorIp},
        {primaryPollLabel, primaryPoll},
        {secondaryMonitorIpLabel, secondaryMonitorIp},
        {secondaryPollLabel, secondaryPoll},
        {primaryMonitorPortLabel, primaryMonitorPort},
        {secondaryMonitorPortLabel, secondaryMonitorPort},
    };
    for (const auto& [label, control] : monitoring_rows) {
        monitoring->Add(make_row({{label, 1}, {control, 1}}), 0, wxALL | wxEXPAND, 4);
    }
    monitoring->Add(make_row({{pollTimeLabel, 1}}), 0, wxALL | wxEXPAND, 4);
    monitoring->Add(
        make_row({{pollTimeHoursLabel, 0}, {pollTimeHours, 1}, {pollTimeMinLabel, 0}, {pollTimeMinutes, 1}}), 0, wxALL,
        4);
    monitoring->Add(make_row({{monitorUserLabel, 1}, {monitorUser, 1}}), 0, wxALL, 4);
    monitoring->Add(make_row({{monitorPassLabel, 1}, {monitorPass, 1}}), 0, wxALL, 4);

    auto* groups = new wxBoxSizer(wxHORIZONTAL);
    groups->Add(network, 0, wxEXPAND);
    groups->Add(monitoring, 0, wxEXPAND);
    auto* form_column = new wxBoxSizer(wxVERTICAL);
    form_column->Add(groups, 0, wxEXPAND);
    form_column->Add(save, 1, wxALIGN_RIGHT | wxALL, 5);

    // The column of Connect, the gauge, Update firmware and the versions.
    auto* buttons = new wxBoxSizer(wxVERTICAL);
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

    applyValues(machine_->unit_record(), machine_->mon_record(), machine_->net_record());
    applyCheckDhcp();
    applyCheckMonEnabled();
}

void UpdateFrame::makeMenuBar() {
    auto* file = new wxMenu;
    wxMenuItem* settings = file->Append(wxID_ANY, "&Settings...\tCtrl-H", "Serial port settings");
    settings_item_ = settings->GetId();
    file->AppendSeparator();
    file->Append(wxID_EXIT);
    auto* help = new wxMenu;
    wxMenuItem* support_log =
        help->Append(wxID_ANY, "Save support &log...", "Save what the program did, to send to support");
    help->Append(wxID_ABOUT);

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
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
    Bind(wxEVT_MENU, &UpdateFrame::OnAbout, this, wxID_ABOUT);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnSaveSupportLog(); }, support_log->GetId());
}

std::optional<std::string> ask_support_log_path(wxWindow* parent) {
    wxFileDialog dialog(parent, "Save support log", wxEmptyString, "ovrel-support-log.txt",
                        "Text files (*.txt)|*.txt|All files|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return to_utf8(dialog.GetPath());
}

void UpdateFrame::OnSaveSupportLog() {
    if (!services_.choose_support_log_path) return;
    const std::optional<std::string> path = services_.choose_support_log_path(this);
    if (!path) return;
    const SupportLogFacts facts{std::string(build_settings::program_version), to_utf8(wxGetOsDescription()),
                                machine_->current_port(), to_utf8(wxDateTime::Now().FormatISOCombined(' '))};
    const std::string text = support_log_text(facts, diag_history());
    std::ofstream out(std::filesystem::path(std::u8string(path->begin(), path->end())),
                      std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        services_.message("Could not save the support log.\nChoose another folder and try again.\n", caption_ksv,
                          wxOK | wxICON_INFORMATION, this);
    }
}

// --- the view ---

bool UpdateFrame::closing() const { return gate_->closing(); }

void UpdateFrame::on_gui(std::function<void(UpdateFrame&)> call) {
    if (wxIsMainThread()) {
        if (!gate_->closing()) call(*this);
    } else {
        gate_->post(std::move(call));
    }
}

void UpdateFrame::SetStatusText(const std::string& text) {
    on_gui([text](UpdateFrame& frame) {
        if (frame.taskbar_.status(text)) show_on_taskbar(frame, frame.taskbar_.shown());
        const wxString value = from_utf8(text);
        // The waiting states repeat their status ten times a second; an
        // unchanged text must not cost a redraw.
        if (frame.GetStatusBar() && frame.GetStatusBar()->GetStatusText() != value) {
            frame.wxFrame::SetStatusText(value);
        }
    });
}

void UpdateFrame::setGauge(int value) {
    on_gui([value](UpdateFrame& frame) {
        if (frame.taskbar_.gauge(value)) show_on_taskbar(frame, frame.taskbar_.shown());
        const int clamped = std::clamp(value, 0, TASK_RANGE);
        if (frame.gauge->GetValue() != clamped) frame.gauge->SetValue(clamped);
    });
}

void UpdateFrame::enableConnect(bool on) {
    on_gui([on](UpdateFrame& frame) { frame.connect->Enable(on); });
}

void UpdateFrame::enableSave(bool on) {
    on_gui([on](UpdateFrame& frame) { frame.save->Enable(on); });
}

void UpdateFrame::enableUpdate(bool on) {
    on_gui([on](UpdateFrame& frame) { frame.update->Enable(on); });
}

void UpdateFrame::showModuleFirmware(const std::string& text) {
    on_gui([text](UpdateFrame& frame) { set_text(frame.firmware_panel, without_line_end(text)); });
}

void UpdateFrame::updateValues(const monitor_settings& mon, const network_settings& net) {
    // Copies, taken now: the records may change again before a posted call
    // runs on the GUI thread.
    on_gui([unit = machine_->unit_record(), mon, net](UpdateFrame& frame) { frame.applyValues(unit, mon, net); });
}

void UpdateFrame::checkDhcp() {
    on_gui([](UpdateFrame& frame) { frame.applyCheckDhcp(); });
}

void UpdateFrame::checkMonEnabled() {
    on_gui([](UpdateFrame& frame) { frame.applyCheckMonEnabled(); });
}

void UpdateFrame::showMessage(const std::string& text) {
    // Before the box: a failed transfer shows on the taskbar while it is up.
    on_gui([text](UpdateFrame& frame) {
        if (frame.taskbar_.message(text)) show_on_taskbar(frame, frame.taskbar_.shown());
    });
    if (wxIsMainThread()) {
        if (!gate_->closing()) say(text);
    } else {
        gate_->show_and_wait(text, caption_ksv);
    }
}

WorkerMessageFn UpdateFrame::worker_message() const {
    return [gate = gate_](const std::string& text, const std::string& caption) {
        if (wxIsMainThread()) return;  // only worker threads may wait for a box
        gate->show_and_wait(text, caption);
    };
}

void UpdateFrame::say(const std::string& text) {
    services_.message(from_utf8(text), caption_ksv, wxOK | wxICON_INFORMATION, this);
}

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
    if (worker_boxes_.size() == 1) enable_input(false);
    box->Show();
    box->Raise();
    box->ok()->SetFocus();
}

void UpdateFrame::worker_box_gone(WorkerBox* box) {
    worker_boxes_.erase(std::remove(worker_boxes_.begin(), worker_boxes_.end(), box), worker_boxes_.end());
    if (worker_boxes_.empty() && !gate_->closing()) enable_input(true);
}

void UpdateFrame::enable_input(bool on) {
    pnl->Enable(on);
    if (wxMenuBar* bar = GetMenuBar()) {
        bar->Enable(settings_item_, on);
        bar->Enable(wxID_ABOUT, on);
    }
}

void UpdateFrame::applyValues(const Unit& unit, const monitor_settings& mon, const network_settings& net) {
    // A text control holds only UTF-8: bytes that are not show as escapes.
    set_text(mac, form::shown_text(without_line_end(unit.mac_address)));
    set_text(serialNumber, form::shown_text(without_line_end(unit.serial_no)));
    set_text(password, net.password);

    form::FormValues values = formValues();
    form::fill_form(values, mon, net);
    dhcpCheckbox->SetValue(values.dhcp);
    set_text(staticAddress, values.staticAddress);
    set_text(subnetMask, values.subnetMask);
    set_text(primaryGateway, values.primaryGateway);
    set_text(secondaryGateway, values.secondaryGateway);
    set_text(primaryDNS, values.primaryDNS);
    set_text(secondaryDNS, values.secondaryDNS);
    monitorEnableCheckbox->SetValue(values.monitorEnabled);
    set_text(accountCode, values.accountCode);
    if (monitorFormat->GetValue() != from_utf8(values.monitorFormat)) {
        monitorFormat->ChangeValue(from_utf8(values.monitorFormat));
    }
    set_text(primaryMonitorIp, values.primaryMonitorIp);
    set_text(primaryPoll, values.primaryPoll);
    set_text(secondaryMonitorIp, values.secondaryMonitorIp);
    set_text(secondaryPoll, values.secondaryPoll);
    set_text(primaryMonitorPort, values.primaryMonitorPort);
    set_text(secondaryMonitorPort, values.secondaryMonitorPort);
    set_text(pollTimeHours, values.pollTimeHours);
    set_text(pollTimeMinutes, values.pollTimeMinutes);
    set_text(monitorUser, values.monitorUser);
    set_text(monitorPass, values.monitorPass);
}

void UpdateFrame::applyCheckDhcp() {
    const bool manual = !dhcpCheckbox->GetValue();
    for (wxWindow* control : {staticAddress, subnetMask, primaryGateway, secondaryGateway, primaryDNS, secondaryDNS}) {
        control->Enable(manual);
    }
}

void UpdateFrame::applyCheckMonEnabled() {
    const bool on = monitorEnableCheckbox->GetValue();
    for (wxWindow* control : std::initializer_list<wxWindow*>{
             accountCode, monitorFormat, primaryPoll, secondaryPoll, primaryMonitorIp, secondaryMonitorIp,
             primaryMonitorPort, secondaryMonitorPort, pollTimeMinutes, pollTimeHours, monitorUser, monitorPass}) {
        control->Enable(on);
    }
}

form::FormValues UpdateFrame::formValues() const {
    form::FormValues values;
    values.dhcp = dhcpCheckbox->GetValue();
    values.staticAddress = to_utf8(staticAddress->GetValue());
    values.subnetMask = to_utf8(subnetMask->GetValue());
    values.primaryGateway = to_utf8(primaryGateway->GetValue());
    values.secondaryGateway = to_utf8(secondaryGateway->GetValue());
    values.primaryDNS = to_utf8(primaryDNS->GetValue());
    values.secondaryDNS = to_utf8(secondaryDNS->GetValue());
    values.monitorEnabled = monitorEnableCheckbox->GetValue();
    values.accountCode = to_utf8(accountCode->GetValue());
    values.primaryPoll = to_utf8(primaryPoll->GetValue());
    values.secondaryPoll = to_utf8(secondaryPoll->GetValue());
    values.monitorFormat = to_utf8(monitorFormat->GetValue());
    values.primaryMonitorIp = to_utf8(primaryMonitorIp->GetValue());
    values.secondaryMonitorIp = to_utf8(secondaryMonitorIp->GetValue());
    values.primaryMonitorPort = to_utf8(primaryMonitorPort->GetValue());
    values.secondaryMonitorPort = to_utf8(secondaryMonitorPort->GetValue());
    values.pollTimeHours = to_utf8(pollTimeHours->GetValue());
    values.pollTimeMinutes = to_utf8(pollTimeMinutes->GetValue());
    values.monitorUser = to_utf8(monitorUser->GetValue());
    values.monitorPass = to_utf8(monitorPass->GetValue());
    return values;
}

// --- handlers ---

void UpdateFrame::OnConnect(wxCommandEvent&) {
    // Off at once, so that a second click cannot reach the machine while the
    // first run is starting. A press the machine refuses (the last run is
    // still ending) leaves it off: that run's end offers it again.
    connect->Enable(false);
    machine_->OnConnect();
}

void UpdateFrame::OnUpdate(wxCommandEvent&) { machine_->OnUpdate(); }

void UpdateFrame::OnSave(wxCommandEvent&) {
    // Only while a run waits in idle does the state thread leave the records
    // alone.
    if (closing() || !machine_->isIdle()) return;
    const form::SavePlan plan = form::plan_save(formValues(), machine_->net_record(), machine_->mon_record(),
                                                [this](const std::string& text) { say(text); });
    // The messages above may have taken a while; the run may have moved on.
    if (!plan.save || closing()) return;
    // The state thread takes the records only if the run still waits in idle.
    machine_->requestSave(plan.net, plan.mon);
}

void UpdateFrame::OnDhcp(wxCommandEvent&) { applyCheckDhcp(); }

void UpdateFrame::OnMonitor(wxCommandEvent&) { applyCheckMonEnabled(); }

bool UpdateFrame::settings_allowed() const { return worker_boxes_.empty() && !machine_->writing_to_module(); }

void UpdateFrame::OnSettings(wxCommandEvent* event) {
    if (event) {
        if (!worker_boxes_.empty()) return;  // input waits for the box, as under a modal one
        // A save or a firmware update cut short leaves the module half
        // written, and the port dialog may hand the run's port to the next.
        if (!machine_->requestStop()) {
            say(settings_refused_message);
            return;
        }
    }
    // The dialog neither shows nor changes the speed, and neither link uses it.
    serial.baudrate = 9600;
    int answer = wxID_CANCEL;
    {
        SerialConfigDialog dialog(this, -1, "", serial, 0, services_.list_ports, services_.message);
        dialog.CentreOnParent();
        answer = dialog.ShowModal();
    }
    // The stopped run may still be finishing its last exchange on the old
    // port; the new one is used from the next Connect on, which the stopped
    // run offers once its thread has ended.
    machine_->set_port(serial.port);
    if (answer == wxID_OK || event) diag("Port: " + serial.port);
}

void UpdateFrame::OnClose(wxCloseEvent&) {
    if (gate_->closing()) return;
    gate_->set_closing();
    diag("Close");
    // A worker waiting for its box is released by the closing; the box goes.
    for (WorkerBox* box : std::exchange(worker_boxes_, {})) box->drop();
    machine_->close();
    // The token upkeep is woken from its wait (or its request abandoned) and
    // joined, so that no refresh runs while the process tears down.
    if (services_.startup.stop_refresh) services_.startup.stop_refresh();
    Hide();
    // A transfer is never cut short, and the process ends only once it has
    // ended. The hidden window waits for the loader's outcome with its event
    // loop free, rather than in its destructor, and goes as soon as it has.
    if (machine_->loader_running()) {
        loader_wait_ = std::make_unique<wxTimer>(this);
        Bind(
            wxEVT_TIMER,
            [this](wxTimerEvent&) {
                if (machine_->loader_running()) return;
                loader_wait_->Stop();
                Destroy();
            },
            loader_wait_->GetId());
        loader_wait_->Start(100);
        return;
    }
    Destroy();
}

void UpdateFrame::OnAbout(wxCommandEvent&) {
    services_.message(
        "Ovrel Control Config Tool\nReads, edits and saves the settings of the Ovrel Control IP "
        "module and updates its firmware from OvrelCloud.",
        "About Ovrel Control Config Tool", wxOK | wxICON_INFORMATION, this);
}

}  // namespace ovrel::gui
