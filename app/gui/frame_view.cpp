/*
 * Carries the device state machine's calls over to the window's controls. Most calls pack their
 * arguments by value into a function and hand it to on_gui, which runs it at once on the GUI
 * thread or posts it through the gate. Status, gauge and message texts also feed taskbar_, and the
 * taskbar button is redrawn when that reports a change. Message boxes go round on_gui, because a
 * worker has to wait for them.
 */
#include "app/gui/frame_view.h"

#include "app/gui/gui_support.h"
#include "app/gui/settings_panel.h"
#include "app/gui/taskbar_button.h"
#include "app/gui/update_frame.h"
#include "app/gui/window_gate.h"
#include "app/gui/window_layout.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/thread.h>

#include <algorithm>
#include <utility>

namespace ovrel::gui {

FrameView::FrameView(UpdateFrame& frame, std::shared_ptr<WindowGate> gate) : frame_(frame), gate_(std::move(gate)) {}

// The functions hold `this`, so one run after the window is gone would reach a dead object; that
// is why the closing check comes before the call.
void FrameView::on_gui(std::function<void()> call) {
    if (wxIsMainThread()) {
        if (!gate_->closing()) call();
    } else {
        gate_->post(std::move(call));
    }
}

void FrameView::show_on_taskbar_if(bool changed) {
    if (changed) show_on_taskbar(frame_, taskbar_.shown());
}

void FrameView::SetStatusText(const std::string& text) {
    on_gui([this, text] {
        show_on_taskbar_if(taskbar_.status(text));
        const wxString value = from_utf8(text);
        // The waiting states repeat their status ten times a second; an
        // unchanged text must not cost a redraw.
        wxStatusBar* bar = frame_.GetStatusBar();
        if (bar && bar->GetStatusText() != value) bar->SetStatusText(value);
    });
}

void FrameView::setGauge(int value) {
    on_gui([this, value] {
        show_on_taskbar_if(taskbar_.gauge(value));
        // taskbar_ has had the raw value by now; the gauge gets -1 as 0 and anything above
        // TASK_RANGE as TASK_RANGE.
        const int clamped = std::clamp(value, 0, TASK_RANGE);
        wxGauge* gauge = frame_.progress_gauge();
        if (gauge->GetValue() != clamped) gauge->SetValue(clamped);
    });
}

void FrameView::enableConnect(bool on) {
    on_gui([this, on] {
        // Enable comes first, so that keep_focus finds the button in its new state.
        frame_.connect_button()->Enable(on);
        frame_.keep_focus();
    });
}

void FrameView::enableSave(bool on) {
    on_gui([this, on] {
        frame_.save_button()->Enable(on);
        frame_.keep_focus();
    });
}

void FrameView::enableUpdate(bool on) {
    on_gui([this, on] {
        frame_.update_button()->Enable(on);
        frame_.keep_focus();
    });
}

void FrameView::showModuleFirmware(const std::string& text) {
    on_gui([this, text] { show_text(frame_.module_firmware_field(), without_line_end(text)); });
}

void FrameView::updateValues(const monitor_settings& mon, const network_settings& net) {
    // Copies, taken now: the records may change again before a posted call
    // runs on the GUI thread.
    on_gui([this, unit = frame_.module_identity(), mon, net] { frame_.settings().applyValues(unit, mon, net); });
}

void FrameView::checkDhcp() {
    on_gui([this] { frame_.settings().applyCheckDhcp(); });
}

void FrameView::checkMonEnabled() {
    on_gui([this] { frame_.settings().applyCheckMonEnabled(); });
}

void FrameView::offerRestore(const Snapshot& before, const std::vector<std::string>& changed) {
    on_gui([this, before, changed] { frame_.offer_restore(before, changed); });
}

void FrameView::showMessage(const std::string& text) {
    // Before the box: a failed transfer shows on the taskbar while it is up.
    on_gui([this, text] { show_on_taskbar_if(taskbar_.message(text)); });
    // Waiting on the gate here would block the very thread that has to show the box, so the GUI
    // thread opens it directly.
    if (wxIsMainThread()) {
        if (!gate_->closing()) frame_.say(text);
    } else {
        gate_->show_and_wait(text, caption_ksv);
    }
}

WorkerMessageFn FrameView::worker_message() const {
    // Captures the gate and not `this`, so the function can outlive the view.
    return [gate = gate_](const std::string& text, const std::string& caption) {
        if (wxIsMainThread()) return;  // only worker threads may wait for a box
        gate->show_and_wait(text, caption);
    };
}

}  // namespace ovrel::gui
