#pragma once

#include "app/gui/gui_support.h"
#include "platform/port_choice.h"
#include "platform/port_list.h"
#include "platform/port_settings.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxCommandEvent;
class wxPanel;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;
class wxTimerEvent;

namespace ovrel::gui {

// Sections of the dialog besides the port list and the buttons.
inline constexpr int SHOW_BAUDRATE = 1;
inline constexpr int SHOW_FORMAT = 2;
inline constexpr int SHOW_FLOW = 4;
inline constexpr int SHOW_TIMEOUT = 8;
inline constexpr int SHOW_ALL = SHOW_BAUDRATE | SHOW_FORMAT | SHOW_FLOW | SHOW_TIMEOUT;

// How often the open dialog looks for cables plugged in or pulled out, in
// milliseconds: soon enough to feel immediate, rare enough to cost nothing.
inline constexpr int PORT_WATCH_MS = 500;

using platform::port_name_less;

// Modal dialog in which the installer picks the serial port of the cable and,
// in the sections that `show` asks for, its speed, data format, flow control
// and read time-out. It edits the caller's settings object and writes it only
// from OK; it never opens a port the installer may open. GUI thread only.
//
// The list follows the cables: every PORT_WATCH_MS the ports are listed
// again, and the entries of ports that went or came are taken out or put
// in, and an entry whose port now tells another description is rewritten
// in its place; the others stay as they are, in name order, and nothing
// changes while the installer has the list dropped down. The selection is
// that of platform::likely_cable() at first and of
// platform::port_after_change() after a change. OK writes the chosen port's
// name and its hardware id, by which the next showing tells whether the name
// still means that device.
class SerialConfigDialog : public wxDialog {
public:
    using PortLister = std::function<std::vector<platform::PortInfo>()>;
    // What stops this user from opening a port, and how to fix it; nothing
    // when the port may be opened.
    using RightsCheck = std::function<std::optional<std::string>(const std::string& device)>;

    // `title` and `style` are replaced by the dialog's own. The port list is
    // first taken here; with no port present a message box says so before the
    // dialog is shown.
    SerialConfigDialog(wxWindow* parent, wxWindowID id, const wxString& title, platform::PortSettings& serial,
                       int show = SHOW_ALL, PortLister list_ports = platform::list_ports,
                       MessageFn message = message_box(), RightsCheck missing_rights = platform::missing_rights,
                       long style = wxDEFAULT_DIALOG_STYLE);

    // The names of the listed ports, in list order.
    const std::vector<std::string>& port_names() const { return ports; }

    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnTimeout(wxCommandEvent& event);
    void OnPortWatch(wxTimerEvent& event);
    void OnPortPicked(wxCommandEvent& event);

    // Controls, public for the tests that drive the dialog. Their names are
    // the ones the port dialog's controls have always had, kept letter for
    // letter (the numbered labels included); each label's comment says what
    // it shows.
    wxStaticText* label_2;  // "Port"
    wxChoice* choice_port;
    wxStaticText* label_1;  // "Baudrate"
    wxComboBox* combo_box_baudrate;
    wxStaticBox* sizer_1_staticbox;
    wxPanel* panel_format;
    wxStaticText* label_3;  // "Data Bits"
    wxChoice* choice_databits;
    wxStaticText* label_4;  // "Stop Bits"
    wxChoice* choice_stopbits;
    wxStaticText* label_5;  // "Parity"
    wxChoice* choice_parity;
    wxStaticBox* sizer_format_staticbox;
    wxPanel* panel_timeout;
    wxCheckBox* checkbox_timeout;
    wxTextCtrl* text_ctrl_timeout;
    wxStaticText* label_6;  // "seconds", after the time-out field
    wxStaticBox* sizer_timeout_staticbox;
    wxPanel* panel_flow;
    wxCheckBox* checkbox_rtscts;
    wxCheckBox* checkbox_xonxoff;
    wxStaticBox* sizer_flow_staticbox;
    wxButton* button_ok;
    wxButton* button_cancel;

private:
    void make_controls();
    // Starting values: title, hidden sections, then each shown section filled
    // from the settings.
    void set_properties();
    void fill_port_list();
    std::vector<platform::PortInfo> ports_now() const;
    void show_ports(const std::vector<platform::PortInfo>& found, std::optional<std::size_t> selected);
    void update_ports(const std::vector<platform::PortInfo>& found, std::optional<std::size_t> selected);
    bool list_dropped_down() const;
    void show_baudrate();
    void show_data_format();
    void show_timeout();
    void show_flow_control();
    void do_layout();
    void attach_events();
    void value_error(const wxString& text);

    platform::PortSettings& serial;
    int show;
    std::vector<std::string> ports;
    std::vector<platform::PortInfo> listed_;  // what each entry shows, in list order
    PortLister list_ports_;
    MessageFn message_;
    RightsCheck missing_rights_;
    wxTimer port_watch_;
    bool picked_by_hand_ = false;  // the installer chose the selected port in the list
    bool list_open_ = false;       // the installer has the port list dropped down
};

}  // namespace ovrel::gui
