#pragma once

#include "app/gui/startup_services.h"
#include "app/workflow/taskbar_progress.h"
#include "app/workflow/update_view.h"

#include <functional>
#include <memory>
#include <string>

namespace ovrel::gui {

class UpdateFrame;
class WindowGate;

// The main window as the device state machine sees it, and the only part of
// the window that knows about threads.
//
// A call on the GUI thread is carried out at once; a call from another thread
// is posted to the GUI thread through the gate and carried out there in call
// order, and only showMessage waits, until the box is dismissed. Once the
// window starts closing, showMessage returns at once (a waiting caller is
// released) and every later or still pending call does nothing, also after
// the window is gone. Owned by the window and gone with it.
class FrameView : public UpdateView {
public:
    FrameView(UpdateFrame& frame, std::shared_ptr<WindowGate> gate);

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
    void offerRestore(const Snapshot& before, const std::vector<std::string>& changed) override;

    // Shows a message from a worker thread the way showMessage does, with its
    // own caption. Stays valid after the window is gone.
    WorkerMessageFn worker_message() const;

private:
    // Carries `call` out on the GUI thread: at once when called there,
    // posted otherwise; never once the window is closing.
    void on_gui(std::function<void()> call);
    void show_on_taskbar_if(bool changed);

    UpdateFrame& frame_;
    std::shared_ptr<WindowGate> gate_;
    // What the taskbar button shows of a firmware transfer (GUI thread).
    TaskbarProgress taskbar_;
};

}  // namespace ovrel::gui
