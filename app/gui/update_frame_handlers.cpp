// The window's handlers: the only code that asks anything of the device state
// machine, or hands it anything.

#include "app/gui/settings_panel.h"
#include "app/gui/update_frame.h"

#include "app/form/review.h"
#include "app/gui/window_layout.h"
#include "app/gui/worker_box.h"
#include "common/diagnostics.h"
#include "common/support_log.h"
#include "ovrel/build_settings.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace ovrel::gui {

Unit UpdateFrame::module_identity() const { return machine_->unit_record(); }

void UpdateFrame::take_latest_firmware(const std::optional<FirmwareDescription>& latest) {
    firmware = latest;
    machine_->set_firmware(firmware);
    if (firmware) {
        show_text(firmware_server, firmware->version_name);
        show_release(firmware->release);
    }
}

void UpdateFrame::show_machine_records() {
    panel_->applyValues(machine_->unit_record(), machine_->mon_record(), machine_->net_record());
    panel_->applyCheckDhcp();
    panel_->applyCheckMonEnabled();
}

void UpdateFrame::OnConnect(wxCommandEvent&) {
    // Off at once, so that a second click cannot reach the machine while the
    // first run is starting. A press while the last run is still closing its
    // link starts the next run as soon as that has closed.
    connect->Enable(false);
    machine_->OnConnect();
}

void UpdateFrame::OnUpdate(wxCommandEvent&) { machine_->OnUpdate(); }

void UpdateFrame::OnSave(wxCommandEvent&) {
    // A save is planned only while a run waits in idle, on the records the
    // state thread published for the form.
    if (closing() || !machine_->isIdle()) return;
    const network_settings read_net = machine_->net_record();
    const monitor_settings read_mon = machine_->mon_record();
    std::vector<std::string> said;
    const form::SavePlan plan = form::plan_save(panel_->formValues(), read_net, read_mon, [&](const std::string& text) {
        said.push_back(text);
        say(text);
    });
    if (closing()) return;
    if (!plan.save) {
        // A press with edits that the checks refused is an operation the
        // installer tried; one with no edit is not.
        if (plan.network_changed || plan.monitoring_changed) {
            std::string told;
            for (const std::string& text : said) told += text;
            machine_->record_save_declined(store::Outcome::refused, told);
        }
        return;
    }
    // Nothing is sent before the installer has seen what will change; on
    // Cancel the form keeps its edits for the next press.
    if (!services_.review(form::review_of(plan, read_net, read_mon, said), this)) {
        if (!closing()) machine_->record_save_declined(store::Outcome::cancelled, "");
        return;
    }
    if (closing()) return;
    // The messages and the review may have taken a while: the state thread
    // takes the records only if the run still waits in idle.
    machine_->requestSave(plan.net, plan.mon,
                          panel_->filled_from_snapshot() ? store::Operation::restore : store::Operation::save);
}

bool UpdateFrame::write_must_end_first() const {
    const states state = machine_->STATE.load();
    return machine_->loader_running() || state == states::saveNetSettings || state == states::saveMonSettings;
}

bool UpdateFrame::settings_allowed() const { return worker_boxes_.empty() && !machine_->writing_to_module(); }

void UpdateFrame::OnSettings(wxCommandEvent* event) {
    if (event) {
        if (!worker_boxes_.empty()) return;  // input waits for the box, as under a modal one
        // A save or a firmware update cut short leaves the module half
        // written, and the port dialog may hand the run's port to the next.
        if (machine_->writing_to_module()) {
            say(settings_refused_message);
            return;
        }
    }
    // The dialog neither shows nor changes the speed, and neither link uses it.
    serial.baudrate = 9600;
    const std::string port_before = serial.port;
    int answer = wxID_CANCEL;
    {
        SerialConfigDialog dialog(this, -1, "", serial, 0, services_.list_ports, services_.message);
        dialog.CentreOnParent();
        answer = dialog.ShowModal();
    }
    if (event) {
        // Cancel, or OK with the port in use, leaves a connected module
        // alone: only another port ends the run on this one.
        if (answer != wxID_OK || serial.port == port_before) {
            serial.port = port_before;
            return;
        }
        if (!machine_->requestStop()) {
            serial.port = port_before;
            say(settings_refused_message);
            return;
        }
    }
    // The stopped run may still be finishing its last exchange on the old
    // port; the new one is used from the next Connect on, which the stopped
    // run offers once its link is closed.
    machine_->set_port(serial.port);
    if (answer == wxID_OK) diag("Port: " + serial.port);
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
        return;
    }
    // So that the installer knows which file to send, wherever the dialog
    // was left pointing.
    say("The support log was saved to:\n" + *path + "\n");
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

}  // namespace ovrel::gui
