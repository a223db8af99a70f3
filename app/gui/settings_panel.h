#pragma once

// The controls keep the names the window's controls have always had
// (networkLabel, macLabel, mac, ...), letter for letter; the fields of the
// table are known by its keys, which are those names too.

#include "app/form/form_fields.h"
#include "app/form/settings_form.h"
#include "common/unit.h"

#include <string>
#include <string_view>
#include <vector>

class wxCheckBox;
class wxSizer;
class wxStaticText;
class wxTextCtrl;
class wxTextEntry;
class wxWindow;

namespace ovrel::gui {

// The window's settings form: the network group with the module's identity
// (MAC address and serial number, shown and never edited) and the hidden
// network password, and the monitoring group. One row per field of
// form::form_fields(), made, read and filled from that table alone; the DHCP
// and monitoring check boxes switch the other fields of their group.
//
// The controls are children of the window's panel, which is the parent of
// every control of the window. GUI thread only.
class SettingsPanel {
public:
    explicit SettingsPanel(wxWindow* pnl);
    SettingsPanel(const SettingsPanel&) = delete;
    SettingsPanel& operator=(const SettingsPanel&) = delete;

    // The two groups side by side, for the window's layout. Called once, after
    // every control of the window has been made.
    wxSizer* make_layout();

    // The form's controls as plain values, for the settings form's logic.
    form::FormValues formValues() const;
    // Shows the module's identity and records. The check boxes raise no
    // event; the fields follow them on applyCheckDhcp and applyCheckMonEnabled.
    void applyValues(const Unit& unit, const monitor_settings& mon, const network_settings& net);
    // Puts the form's values into the controls (an imported profile) and
    // switches the fields with the two check boxes.
    void showValues(const form::FormValues& values);
    // Marks the fields of `keys` as changed by an import, with a bold label
    // on a tinted field, and clears the mark of every other field. The next
    // read-out (applyValues) clears them all.
    void markChanged(const std::vector<std::string>& keys);
    // The same for a fill from a snapshot: until the form is filled again,
    // a save of it is a restore.
    void markRestored(const std::vector<std::string>& keys);
    bool filled_from_snapshot() const { return filled_from_snapshot_; }
    bool marked(std::string_view key) const;
    // Static addresses only without DHCP.
    void applyCheckDhcp();
    // The monitoring fields only with monitoring.
    void applyCheckMonEnabled();

    // --- named access for the tests ---
    // The control of the table's field `key` (a wxCheckBox, wxTextCtrl or
    // wxComboBox), its label and the heading of its row; null for none.
    wxWindow* control(std::string_view key) const;
    wxStaticText* label(std::string_view key) const;
    wxStaticText* heading(std::string_view key) const;
    wxStaticText* group_heading(form::FieldGroup group) const;
    wxTextCtrl* mac_field() const { return mac; }
    wxTextCtrl* serial_number_field() const { return serialNumber; }
    wxTextCtrl* network_password_field() const { return password; }
    wxStaticText* network_password_label() const { return passwordLabel; }

private:
    struct Row {
        const form::FormField* field;
        wxStaticText* heading;  // null unless the field has one
        wxStaticText* label;
        wxWindow* control;
        wxCheckBox* check;   // the control, for a check box
        wxTextEntry* entry;  // the control, for a text or a choice
        bool marked;         // changed by an import since the last read-out
    };

    void make_rows(form::FieldGroup group);
    void put_values(const form::FormValues& values);
    void mark(Row& row, bool on);
    void make_identity();
    // Names each field by its label for screen readers, and puts the fields
    // in the order they are shown in for the keyboard.
    void name_for_readers();
    wxSizer* make_group(form::FieldGroup group, wxStaticText* group_heading);
    const Row* find_row(std::string_view key) const;
    bool group_switched_on(form::FieldGroup group) const;
    void enable_group(form::FieldGroup group, bool on);

    wxWindow* pnl_;
    std::vector<Row> rows_;  // in the table's order
    bool filled_from_snapshot_ = false;
    wxStaticText* networkLabel = nullptr;
    wxStaticText* monitorLabel = nullptr;
    wxStaticText* passwordLabel = nullptr;
    wxTextCtrl* password = nullptr;
    wxStaticText* macLabel = nullptr;
    wxTextCtrl* mac = nullptr;
    wxStaticText* serialNumberLabel = nullptr;
    wxTextCtrl* serialNumber = nullptr;
};

}  // namespace ovrel::gui
