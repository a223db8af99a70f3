#include "app/gui/serial_config_dialog.h"

#include "app/gui/accessible_names.h"

#include "common/diagnostics.h"
#include "common/trimmed.h"
#include "platform/port_choice.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

namespace ovrel::gui {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer with blanks around it; only speeds above zero make sense.
std::optional<int> parse_baudrate(const std::string& text) {
    std::string_view number = trimmed_view(text);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || !std::all_of(number.begin(), number.end(), is_digit)) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || value <= 0) return std::nullopt;
    return value;
}

// Seconds as a decimal number, fractions allowed; never negative, infinite or
// not a number. Independent of the locale's decimal separator.
std::optional<double> parse_seconds(const std::string& text) {
    std::string_view number = trimmed_view(text);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty()) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

wxString entry_text(const platform::PortInfo& port) { return from_utf8(port.device + " - " + port.description); }

bool same_entry(const platform::PortInfo& a, const platform::PortInfo& b) {
    return a.device == b.device && a.description == b.description && a.hardware_id == b.hardware_id;
}

std::string seconds_text(double seconds) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Fills `choice` with the texts of `values` and selects the one equal to
// `current`; with none equal, the selection stays as it was.
template <typename Value, typename ToText>
void fill_choice(wxChoice* choice, const std::vector<Value>& values, const Value& current, ToText to_text) {
    choice->Clear();
    for (std::size_t n = 0; n < values.size(); ++n) {
        choice->Append(to_text(values[n]));
        if (values[n] == current) choice->SetSelection(static_cast<int>(n));
    }
}

// A box of rows, each a label and its control; the controls' column takes the
// width.
wxStaticBoxSizer* labelled_rows(wxStaticBox* box, std::initializer_list<std::pair<wxWindow*, wxWindow*>> rows,
                                int control_proportion) {
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    for (const auto& [label, control] : rows) {
        grid->Add(label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
        grid->Add(control, control_proportion, wxEXPAND);
    }
    grid->AddGrowableCol(1);
    auto* sizer = new wxStaticBoxSizer(box, wxVERTICAL);
    sizer->Add(grid, 0, wxEXPAND);
    return sizer;
}

}  // namespace

SerialConfigDialog::SerialConfigDialog(wxWindow* parent, wxWindowID id, const wxString& /*title*/,
                                       platform::PortSettings& serial_settings, int show_sections,
                                       PortLister list_ports, MessageFn message, RightsCheck missing_rights,
                                       long /*style*/)
    : wxDialog(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      serial(serial_settings),
      show(show_sections),
      list_ports_(std::move(list_ports)),
      message_(std::move(message)),
      missing_rights_(std::move(missing_rights)),
      port_watch_(this) {
    make_controls();
    set_properties();
    do_layout();
    attach_events();
}

// The controls, section by section in the order of the dialog, which is also
// the order the keyboard's Tab follows.
void SerialConfigDialog::make_controls() {
    label_2 = new wxStaticText(this, wxID_ANY, "Port");
    choice_port = new wxChoice(this, wxID_ANY);
    choice_port->SetBackgroundColour(*wxWHITE);
    label_1 = new wxStaticText(this, wxID_ANY, "Baudrate");
    combo_box_baudrate =
        new wxComboBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
    sizer_1_staticbox = new wxStaticBox(this, wxID_ANY, "Basics");

    panel_format = new wxPanel(this, wxID_ANY);
    const wxString placeholder[] = {"choice 1"};
    label_3 = new wxStaticText(panel_format, wxID_ANY, "Data Bits");
    choice_databits = new wxChoice(panel_format, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, placeholder);
    label_4 = new wxStaticText(panel_format, wxID_ANY, "Stop Bits");
    choice_stopbits = new wxChoice(panel_format, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, placeholder);
    label_5 = new wxStaticText(panel_format, wxID_ANY, "Parity");
    choice_parity = new wxChoice(panel_format, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, placeholder);
    sizer_format_staticbox = new wxStaticBox(panel_format, wxID_ANY, "Data Format");

    panel_timeout = new wxPanel(this, wxID_ANY);
    checkbox_timeout = new wxCheckBox(panel_timeout, wxID_ANY, "Use Timeout");
    text_ctrl_timeout = new wxTextCtrl(panel_timeout, wxID_ANY, wxString());
    label_6 = new wxStaticText(panel_timeout, wxID_ANY, "seconds");
    sizer_timeout_staticbox = new wxStaticBox(panel_timeout, wxID_ANY, "Timeout");

    panel_flow = new wxPanel(this, wxID_ANY);
    checkbox_rtscts = new wxCheckBox(panel_flow, wxID_ANY, "RTS/CTS");
    checkbox_xonxoff = new wxCheckBox(panel_flow, wxID_ANY, "Xon/Xoff");
    sizer_flow_staticbox = new wxStaticBox(panel_flow, wxID_ANY, "Flow Control");

    button_ok = new wxButton(this, wxID_OK, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    button_cancel = new wxButton(this, wxID_CANCEL, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);

    SetBackgroundColour(*wxWHITE);
    style_button(button_ok);
    style_button(button_cancel);
}

void SerialConfigDialog::set_properties() {
    SetTitle("Serial Port Configuration");
    name_by_labels({{label_2, choice_port},
                    {label_1, combo_box_baudrate},
                    {label_3, choice_databits},
                    {label_4, choice_stopbits},
                    {label_5, choice_parity}});
    set_accessible_name(text_ctrl_timeout, "Timeout in seconds");
    choice_databits->SetSelection(0);
    choice_stopbits->SetSelection(0);
    choice_parity->SetSelection(0);
    text_ctrl_timeout->Enable(false);
    button_ok->SetDefault();

    if (!(show & SHOW_BAUDRATE)) {
        label_1->Hide();
        combo_box_baudrate->Hide();
    }
    if (!(show & SHOW_FORMAT)) panel_format->Hide();
    if (!(show & SHOW_TIMEOUT)) panel_timeout->Hide();
    if (!(show & SHOW_FLOW)) panel_flow->Hide();

    fill_port_list();
    if (show & SHOW_BAUDRATE) show_baudrate();
    if (show & SHOW_FORMAT) show_data_format();
    if (show & SHOW_TIMEOUT) show_timeout();
    if (show & SHOW_FLOW) show_flow_control();
}

// The ports present now, with the likely cable chosen; with none, a message
// says so.
void SerialConfigDialog::fill_port_list() {
    const std::vector<platform::PortInfo> found = ports_now();
    show_ports(found, platform::likely_cable(found, serial.port, serial.port_hardware_id));
    diag(std::to_string(ports.size()));
    if (ports.empty()) {
        message_("No USB devices found\nPlease conect Vexcord and try again", caption_ksv, wxOK | wxICON_INFORMATION,
                 GetParent());
    }
}

// The ports present now, in name order.
std::vector<platform::PortInfo> SerialConfigDialog::ports_now() const {
    std::vector<platform::PortInfo> found = list_ports_ ? list_ports_() : std::vector<platform::PortInfo>{};
    std::stable_sort(found.begin(), found.end(), [](const platform::PortInfo& a, const platform::PortInfo& b) {
        return port_name_less(a.device, b.device);
    });
    return found;
}

void SerialConfigDialog::show_ports(const std::vector<platform::PortInfo>& found, std::optional<std::size_t> selected) {
    choice_port->Clear();
    ports.clear();
    listed_ = found;
    for (const auto& port : found) {
        choice_port->Append(entry_text(port));
        ports.push_back(port.device);
    }
    if (selected && *selected < ports.size()) choice_port->SetSelection(static_cast<int>(*selected));
}

// The standard speeds to choose from; a speed of the settings that is not
// among them is shown as typed text.
void SerialConfigDialog::show_baudrate() {
    const auto& rates = platform::standard_baudrates();
    for (int rate : rates) combo_box_baudrate->Append(std::to_string(rate));
    auto current = std::find(rates.begin(), rates.end(), serial.baudrate);
    if (current != rates.end()) {
        combo_box_baudrate->SetSelection(static_cast<int>(current - rates.begin()));
    } else {
        combo_box_baudrate->SetValue(std::to_string(serial.baudrate));
    }
}

void SerialConfigDialog::show_data_format() {
    fill_choice(choice_databits, platform::standard_bytesizes(), serial.bytesize,
                [](int bits) { return std::to_string(bits); });
    fill_choice(choice_stopbits, platform::standard_stopbits(), serial.stopbits,
                [](platform::StopBits stopbits) { return platform::display_name(stopbits); });
    fill_choice(choice_parity, platform::standard_parities(), serial.parity,
                [](platform::Parity parity) { return platform::display_name(parity); });
}

void SerialConfigDialog::show_timeout() {
    if (!serial.timeout) {
        checkbox_timeout->SetValue(false);
        text_ctrl_timeout->Enable(false);
    } else {
        checkbox_timeout->SetValue(true);
        text_ctrl_timeout->Enable(true);
        text_ctrl_timeout->SetValue(seconds_text(*serial.timeout));
    }
}

void SerialConfigDialog::show_flow_control() {
    checkbox_rtscts->SetValue(serial.rtscts);
    checkbox_xonxoff->SetValue(serial.xonxoff);
}

void SerialConfigDialog::do_layout() {
    auto* sizer_dialog = new wxBoxSizer(wxVERTICAL);

    sizer_dialog->Add(labelled_rows(sizer_1_staticbox, {{label_2, choice_port}, {label_1, combo_box_baudrate}}, 0), 0,
                      wxEXPAND);

    panel_format->SetSizer(labelled_rows(
        sizer_format_staticbox, {{label_3, choice_databits}, {label_4, choice_stopbits}, {label_5, choice_parity}}, 1));
    sizer_dialog->Add(panel_format, 0, wxEXPAND);

    auto* sizer_timeout = new wxStaticBoxSizer(sizer_timeout_staticbox, wxHORIZONTAL);
    sizer_timeout->Add(checkbox_timeout, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    sizer_timeout->Add(text_ctrl_timeout, 0);
    sizer_timeout->Add(label_6, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    panel_timeout->SetSizer(sizer_timeout);
    sizer_dialog->Add(panel_timeout, 0, wxEXPAND);

    auto* sizer_flow = new wxStaticBoxSizer(sizer_flow_staticbox, wxHORIZONTAL);
    sizer_flow->Add(checkbox_rtscts, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    sizer_flow->Add(checkbox_xonxoff, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
    sizer_flow->Add(10, 10, 1, wxEXPAND);
    panel_flow->SetSizer(sizer_flow);
    sizer_dialog->Add(panel_flow, 0, wxEXPAND);

    auto* sizer_buttons = new wxBoxSizer(wxHORIZONTAL);
    sizer_buttons->Add(button_ok, 0, wxALL, 4);
    sizer_buttons->Add(button_cancel, 1, wxALL, 4);
    sizer_dialog->Add(sizer_buttons, 0, wxALL | wxALIGN_RIGHT, 4);

    SetSizer(sizer_dialog);
    sizer_dialog->Fit(this);
    Layout();
}

void SerialConfigDialog::attach_events() {
    button_ok->Bind(wxEVT_BUTTON, &SerialConfigDialog::OnOK, this);
    button_cancel->Bind(wxEVT_BUTTON, &SerialConfigDialog::OnCancel, this);
    Bind(wxEVT_CHAR_HOOK, &SerialConfigDialog::OnCharHook, this);
    if (show & SHOW_TIMEOUT) checkbox_timeout->Bind(wxEVT_CHECKBOX, &SerialConfigDialog::OnTimeout, this);
    choice_port->Bind(wxEVT_CHOICE, &SerialConfigDialog::OnPortPicked, this);
    // Where the toolkit tells (not every one does), the entries do not move
    // under the pointer while the installer has the list open.
    choice_port->Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent&) { list_open_ = true; });
    choice_port->Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent&) { list_open_ = false; });
    Bind(wxEVT_TIMER, &SerialConfigDialog::OnPortWatch, this, port_watch_.GetId());
    port_watch_.Start(PORT_WATCH_MS);
}

void SerialConfigDialog::value_error(const wxString& text) { message_(text, "Value Error", wxOK | wxICON_ERROR, this); }

void SerialConfigDialog::OnOK(wxCommandEvent&) {
    bool success = true;

    const int selected = choice_port->GetSelection();
    if (selected == wxNOT_FOUND || selected < 0 || static_cast<std::size_t>(selected) >= ports.size()) {
        value_error("No COM Port selected");
        success = false;
    } else {
        serial.port = ports[static_cast<std::size_t>(selected)];
        serial.port_hardware_id = listed_[static_cast<std::size_t>(selected)].hardware_id;
    }

    if (show & SHOW_BAUDRATE) {
        if (auto rate = parse_baudrate(to_utf8(combo_box_baudrate->GetValue()))) {
            serial.baudrate = *rate;
        } else {
            value_error("Baudrate must be a numeric value");
            success = false;
        }
    }

    if (show & SHOW_FORMAT) {
        const auto at = [](const auto& list, int index, auto fallback) {
            return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)]
                                                                               : fallback;
        };
        serial.bytesize = at(platform::standard_bytesizes(), choice_databits->GetSelection(), serial.bytesize);
        serial.stopbits = at(platform::standard_stopbits(), choice_stopbits->GetSelection(), serial.stopbits);
        serial.parity = at(platform::standard_parities(), choice_parity->GetSelection(), serial.parity);
    }

    if (show & SHOW_FLOW) {
        serial.rtscts = checkbox_rtscts->GetValue();
        serial.xonxoff = checkbox_xonxoff->GetValue();
    }

    if (show & SHOW_TIMEOUT) {
        if (checkbox_timeout->GetValue()) {
            if (auto seconds = parse_seconds(to_utf8(text_ctrl_timeout->GetValue()))) {
                serial.timeout = *seconds;
            } else {
                value_error("Timeout must be a numeric value");
                success = false;
            }
        } else {
            serial.timeout.reset();
        }
    }

    // A port this user may not open is still the installer's choice (the
    // rights can be granted before Connect), but they learn now how.
    if (success && missing_rights_) {
        if (const auto problem = missing_rights_(serial.port)) {
            message_(from_utf8(*problem), caption_ksv, wxOK | wxICON_WARNING, this);
        }
    }

    if (success) EndModal(wxID_OK);
}

void SerialConfigDialog::OnCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

// Enter means OK wherever the keyboard is: GTK gives it to a focused list as
// "drop down", and the port list has the focus when the dialog opens. With
// the list dropped down the key is the list's, to pick an entry.
void SerialConfigDialog::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !list_open_ && !event.HasAnyModifiers()) {
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(button_ok);
        OnOK(press);
        return;
    }
    event.Skip();
}

void SerialConfigDialog::OnTimeout(wxCommandEvent&) { text_ctrl_timeout->Enable(checkbox_timeout->GetValue()); }

void SerialConfigDialog::OnPortPicked(wxCommandEvent&) { picked_by_hand_ = true; }

// Brings the list to `found` by taking out the entries whose ports went,
// putting in those of the ports that came and rewriting in place those whose
// port tells another description now, so that the entries that stay never
// move. Both are in name order.
void SerialConfigDialog::update_ports(const std::vector<platform::PortInfo>& found,
                                      std::optional<std::size_t> selected) {
    const auto present = [&](const std::string& name) {
        return std::any_of(found.begin(), found.end(), [&](const platform::PortInfo& p) { return p.device == name; });
    };
    for (std::size_t n = ports.size(); n-- > 0;) {
        if (present(ports[n])) continue;
        choice_port->Delete(static_cast<unsigned>(n));
        ports.erase(ports.begin() + static_cast<std::ptrdiff_t>(n));
        listed_.erase(listed_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // What is left is in `found`, in the same order: every other name is new.
    for (std::size_t n = 0; n < found.size(); ++n) {
        if (n < ports.size() && ports[n] == found[n].device) {
            if (entry_text(listed_[n]) != entry_text(found[n])) {
                choice_port->SetString(static_cast<unsigned>(n), entry_text(found[n]));
            }
            listed_[n] = found[n];
            continue;
        }
        choice_port->Insert(entry_text(found[n]), static_cast<unsigned>(n));
        ports.insert(ports.begin() + static_cast<std::ptrdiff_t>(n), found[n].device);
        listed_.insert(listed_.begin() + static_cast<std::ptrdiff_t>(n), found[n]);
    }
    const int wanted = selected && *selected < ports.size() ? static_cast<int>(*selected) : wxNOT_FOUND;
    if (choice_port->GetSelection() != wanted) choice_port->SetSelection(wanted);
}

// Whether the installer has the port list dropped down. GTK reports no
// opening of a wxChoice's list, so it is asked; elsewhere the toolkit's
// events keep the flag.
bool SerialConfigDialog::list_dropped_down() const {
#ifdef __WXGTK__
    gboolean shown = FALSE;
    g_object_get(G_OBJECT(choice_port->GetHandle()), "popup-shown", &shown, nullptr);
    if (shown) return true;
#endif
    return list_open_;
}

// Changes the list only when the ports have changed, so that an unchanged
// list never disturbs the installer; the message of an empty list belongs to
// the opening only.
void SerialConfigDialog::OnPortWatch(wxTimerEvent&) {
    if (list_dropped_down()) return;  // the next tick after it closes
    const std::vector<platform::PortInfo> found = ports_now();
    if (std::equal(found.begin(), found.end(), listed_.begin(), listed_.end(), same_entry)) return;
    const int selected = choice_port->GetSelection();
    platform::ListBefore before{ports, {}, picked_by_hand_};
    if (selected >= 0 && static_cast<std::size_t>(selected) < ports.size()) {
        before.selected = ports[static_cast<std::size_t>(selected)];
    }
    const auto now_selected = platform::port_after_change(found, before);
    update_ports(found, now_selected);
    // A port picked by hand that went away leaves the choice to the dialog again.
    if (picked_by_hand_ && (!now_selected || found[*now_selected].device != before.selected)) picked_by_hand_ = false;
}

}  // namespace ovrel::gui
