#pragma once

#include <string>
#include <vector>

namespace ovrel {

struct monitor_settings;
struct network_settings;
struct Snapshot;

// What the device state machine needs of the main window, under the names the
// window's operations have always had. The machine calls these from its state
// thread and the loader's callbacks from the loader thread; an implementation
// carries every call out on the GUI thread in call order. All return at once
// except showMessage, which returns once the installer has dismissed the box
// (or at once while the window is closing).
class UpdateView {
public:
    virtual ~UpdateView() = default;

    virtual void SetStatusText(const std::string& text) = 0;
    virtual void setGauge(int value) = 0;  // 0 to 100
    virtual void enableConnect(bool on) = 0;
    virtual void enableSave(bool on) = 0;
    virtual void enableUpdate(bool on) = 0;
    virtual void showModuleFirmware(const std::string& text) = 0;
    // Fills the form from the machine's unit and the two records. The records
    // are the machine's own; the call reads them before the next step runs.
    virtual void updateValues(const monitor_settings& mon, const network_settings& net) = 0;
    virtual void checkDhcp() = 0;
    virtual void checkMonEnabled() = 0;
    // A box with the text, caption "KSV NZ", an OK button and the
    // information icon; returns once the installer has dismissed it. The
    // window shows it modeless by default, so that its own close box keeps
    // working while a worker waits on the box.
    virtual void showMessage(const std::string& text) = 0;
    // After a firmware update the module holds other settings than before
    // it (`changed`: their labels): asks whether to fill the form with those
    // of `before`; returns at once.
    virtual void offerRestore(const Snapshot& before, const std::vector<std::string>& changed) = 0;
};

}  // namespace ovrel
