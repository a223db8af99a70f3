/*
 * Builds the settings form out of the table form::form_fields() and carries values between its
 * controls and form::FormValues. The constructor makes one Row for each field of the two groups,
 * and reading, filling, marking and enabling all walk those rows, with the field's member pointer
 * choosing the value that belongs to a control. The controls are made in the constructor and
 * placed later by make_layout. Filling alone does not enable or disable anything, so applyValues
 * has to be followed by applyCheckDhcp and applyCheckMonEnabled, while showValues calls both
 * itself.
 */
#include "app/gui/settings_panel.h"

#include "app/form/shown_text.h"
#include "app/gui/accessible_names.h"
#include "app/gui/gui_support.h"
#include "app/gui/window_layout.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace ovrel::gui {

namespace {

using form::FieldGroup;
using form::FieldKind;
using form::FormField;

wxStaticText* make_label(wxWindow* parent, std::string_view text) {
    return new wxStaticText(parent, wxID_ANY, from_utf8(std::string(text)));
}

// A max_length of 0 means no limit and gives a plain text control; any other length is handed to a
// LimitedTextCtrl.
wxTextCtrl* make_text_field(wxWindow* parent, std::size_t max_length, long style = 0) {
    if (max_length == 0) return new wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style);
    return new LimitedTextCtrl(parent, max_length, style);
}

// A field's width beside its label: the network group's text fields take
// twice their label's share of the row, every other field an equal share.
// The background of a field an import changed.
wxColour imported_tint() { return wxColour(255, 243, 196); }

// This is the control's proportion in a row of its own, where the label has 1: a network text
// field gets 2 of 3 shares, a check box or combo box 1 of 2.
int field_proportion(const FormField& field) {
    return field.group == FieldGroup::network && field.kind == FieldKind::text ? 2 : 1;
}

}  // namespace

// The order matters: name_for_readers needs the rows and the identity controls, and the loop at
// the end needs the finished rows_. Creation order is also the first tab order, which
// name_for_readers then corrects for the identity.
SettingsPanel::SettingsPanel(wxWindow* pnl) : pnl_(pnl) {
    const wxFont heading = enlarged_font(true);
    networkLabel = make_label(pnl_, "Network Config");
    networkLabel->SetFont(heading);
    make_rows(FieldGroup::network);
    make_identity();
    monitorLabel = make_label(pnl_, "Monitoring Config");
    monitorLabel->SetFont(heading);
    make_rows(FieldGroup::monitoring);
    name_for_readers();

    // Each group's check box switches the other fields of its group.
    for (const Row& row : rows_) {
        if (!row.check) continue;
        // Copied into the handler, which outlives this loop's row reference.
        const FieldGroup group = row.field->group;
        row.check->Bind(wxEVT_CHECKBOX, [this, group](wxCommandEvent&) {
            if (group == FieldGroup::network) {
                applyCheckDhcp();
            } else {
                applyCheckMonEnabled();
            }
        });
    }
}

void SettingsPanel::make_rows(FieldGroup group) {
    for (const FormField& field : form::form_fields()) {
        if (field.group != group) continue;
        // The row keeps a pointer into the table, so form_fields() has to refer to storage that
        // lasts as long as the panel.
        Row row{&field, nullptr, nullptr, nullptr, nullptr, nullptr, false};
        if (!field.heading.empty()) row.heading = make_label(pnl_, field.heading);
        row.label = make_label(pnl_, field.label);
        switch (field.kind) {
        case FieldKind::check_box:
            row.check = new wxCheckBox(pnl_, wxID_ANY, wxString());
            row.control = row.check;
            break;
        case FieldKind::text: {
            wxTextCtrl* text = make_text_field(pnl_, field.max_length);
            // One object under two types: control is the window that is laid out, enabled and
            // tinted, entry the text interface that a text field shares with a combo box.
            row.control = text;
            row.entry = text;
            break;
        }
        case FieldKind::choice: {
            // The reporting format, the form's only list of names.
            const wxString names[] = {form::format_csv_ip.data(), form::format_patriot.data()};
            // Without wxCB_READONLY the box also takes typed text, so formValues can return a name
            // that is neither of the two.
            auto* box =
                new wxComboBox(pnl_, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 2, names, wxCB_DROPDOWN);
            row.control = box;
            row.entry = box;
            break;
        }
        }
        rows_.push_back(row);
    }
}

void SettingsPanel::name_for_readers() {
    for (const Row& row : rows_) name_by_labels({{row.label, row.control}});
    name_by_labels({{macLabel, mac}, {serialNumberLabel, serialNumber}});
    // The identity is shown under the DHCP switch, and the keyboard goes
    // through the form in the order it is shown.
    const auto dhcp = std::find_if(rows_.begin(), rows_.end(),
                                   [](const Row& row) { return row.check && row.field->group == FieldGroup::network; });
    if (dhcp != rows_.end()) {
        // Each call builds on the one before: the result is check box, MAC label, MAC, serial
        // number label, serial number, and then whatever followed the check box.
        macLabel->MoveAfterInTabOrder(dhcp->control);
        mac->MoveAfterInTabOrder(macLabel);
        serialNumberLabel->MoveAfterInTabOrder(mac);
        serialNumber->MoveAfterInTabOrder(serialNumberLabel);
    }
}

void SettingsPanel::make_identity() {
    // The network record's password is kept but never shown.
    passwordLabel = make_label(pnl_, "Password");
    // The password has no Row, so formValues does not read it and enable_group does not touch it;
    // applyValues fills it straight from the network record.
    password = make_text_field(pnl_, 16, wxTE_PASSWORD);
    passwordLabel->Hide();
    password->Hide();
    macLabel = make_label(pnl_, "MAC Address");
    mac = make_text_field(pnl_, 0);
    // Disabled for good, like the serial number below: neither has a Row, so switching the network
    // group does not enable it again.
    mac->Enable(false);
    serialNumberLabel = make_label(pnl_, "Serial number");
    serialNumber = make_text_field(pnl_, 0);
    serialNumber->Enable(false);
}

// Each call makes new static boxes and puts the same controls into new sizers, and a control can
// belong to one sizer only; hence the single call.
wxSizer* SettingsPanel::make_layout() {
    auto* groups = new wxBoxSizer(wxHORIZONTAL);
    groups->Add(make_group(FieldGroup::network, networkLabel), 0, wxEXPAND);
    groups->Add(make_group(FieldGroup::monitoring, monitorLabel), 0, wxEXPAND);
    return groups;
}

wxSizer* SettingsPanel::make_group(FieldGroup group, wxStaticText* group_heading) {
    // The box has no title of its own: the heading shown in it names it.
    auto* box = new wxStaticBox(pnl_, wxID_ANY, wxString());
    set_accessible_name(box, group_heading->GetLabelText());
    auto* sizer = new wxStaticBoxSizer(box, wxVERTICAL);
    sizer->Add(make_row({{group_heading, 1}}), 0, wxALL, 4);
    // The rows stretch to the group's width as the window has always laid
    // them out: all but the network group's check box row and, from a row of
    // fields side by side on, the rest of that group.
    bool side_by_side_seen = false;
    // The flag is captured by reference, so each call sees it as it stands. The heading above the
    // first side-by-side row is added before the flag is set and still stretches; that row and the
    // later ones do not.
    const auto stretch = [&](bool on) { return wxALL | (on && !side_by_side_seen ? wxEXPAND : 0); };
    // One turn takes a whole run: a field and the fields after it that are flagged
    // beside_previous. With fields A, B and C of which only B is flagged, the runs are A B and
    // then C. The group of the first field decides for the whole run.
    for (auto first = rows_.begin(); first != rows_.end();) {
        auto end = std::next(first);
        while (end != rows_.end() && end->field->beside_previous) ++end;
        if (first->field->group != group) {
            first = end;
            continue;
        }
        const bool side_by_side = std::distance(first, end) > 1;
        if (first->heading) sizer->Add(make_row({{first->heading, 1}}), 0, stretch(true), 4);
        side_by_side_seen = side_by_side_seen || side_by_side;
        std::vector<RowItem> items;
        for (auto row = first; row != end; ++row) {
            // In a shared row the labels keep their own width and the controls divide the rest;
            // alone in a row, the label's 1 is weighed against field_proportion.
            items.push_back({row->label, side_by_side ? 0 : 1});
            items.push_back({row->control, side_by_side ? 1 : field_proportion(*row->field),
                             row->check ? wxALIGN_CENTER_VERTICAL : 0});
        }
        const bool network_check_box = group == FieldGroup::network && first->check;
        sizer->Add(make_row(items), 0, stretch(!network_check_box), 4);
        // The module's identity follows the DHCP switch.
        if (network_check_box) {
            for (auto [label, field] : {std::pair{macLabel, mac}, std::pair{serialNumberLabel, serialNumber}}) {
                sizer->Add(make_row({{label, 1}, {field, 2, wxALIGN_CENTER_VERTICAL}}), 0, wxALL | wxEXPAND, 4);
            }
        }
        first = end;
    }
    // The hidden password's row stays empty.
    if (group == FieldGroup::network) sizer->Add(new wxBoxSizer(wxHORIZONTAL), 0, wxALL | wxEXPAND, 4);
    return sizer;
}

// Each member pointer leads to a bool or to text, and that type decides whether the check box or
// the text entry is read. A row without the matching control gives false or an empty string, and a
// member that no row points to keeps its default.
form::FormValues SettingsPanel::formValues() const {
    form::FormValues values;
    for (const Row& row : rows_) {
        std::visit(
            [&](auto member) {
                // The expression values.*member is an lvalue, so decltype gives a reference;
                // without remove_cvref_t the comparison with bool would fail for every member.
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(values.*member)>, bool>) {
                    values.*member = row.check && row.check->GetValue();
                } else {
                    values.*member = row.entry ? to_utf8(row.entry->GetValue()) : std::string();
                }
            },
            row.field->member);
    }
    return values;
}

void SettingsPanel::applyValues(const Unit& unit, const monitor_settings& mon, const network_settings& net) {
    // A text control holds only UTF-8: bytes that are not show as escapes.
    show_text(mac, form::shown_text(without_line_end(unit.mac_address)));
    show_text(serialNumber, form::shown_text(without_line_end(unit.serial_no)));
    show_text(password, net.password);

    // Starts from what the controls hold now, so a member that fill_form leaves alone keeps its
    // shown value.
    form::FormValues values = formValues();
    form::fill_form(values, mon, net);
    put_values(values);
    // An empty list clears every mark and also the snapshot flag.
    markChanged({});
}

void SettingsPanel::showValues(const form::FormValues& values) {
    put_values(values);
    // SetValue on a wxCheckBox raises no event, so the handlers bound in the constructor do not
    // run and the fields have to be switched here.
    applyCheckDhcp();
    applyCheckMonEnabled();
}

// The reverse of formValues, by the same choice on the member's type; a row without the matching
// control is skipped.
void SettingsPanel::put_values(const form::FormValues& values) {
    for (const Row& row : rows_) {
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(values.*member)>, bool>) {
                    if (row.check) row.check->SetValue(values.*member);
                } else if (row.entry) {
                    show_text(row.entry, values.*member);
                }
            },
            row.field->member);
    }
}

void SettingsPanel::markRestored(const std::vector<std::string>& keys) {
    markChanged(keys);
    // Set after markChanged, which resets it.
    filled_from_snapshot_ = true;
}

void SettingsPanel::markChanged(const std::vector<std::string>& keys) {
    filled_from_snapshot_ = false;
    // Every row is told on or off, so the new keys replace the earlier marks instead of adding to
    // them. A key outside the table matches no row.
    for (Row& row : rows_) mark(row, std::find(keys.begin(), keys.end(), row.field->key) != keys.end());
}

// Returns early when nothing changes, which spares the repaint. On clearing, wxNullColour gives
// the background back to the platform's default, so no earlier colour has to be remembered.
void SettingsPanel::mark(Row& row, bool on) {
    if (row.marked == on) return;
    row.marked = on;
    wxFont font = row.label->GetFont();
    font.SetWeight(on ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    row.label->SetFont(font);
    // A check box has no field to tint; its bold label is the mark.
    if (!row.check) row.control->SetBackgroundColour(on ? imported_tint() : wxNullColour);
    row.label->Refresh();
    row.control->Refresh();
}

bool SettingsPanel::marked(std::string_view key) const {
    const Row* row = find_row(key);
    return row && row->marked;
}

// The sense is turned round here: DHCP on disables the other network fields, whereas monitoring on
// enables its own.
void SettingsPanel::applyCheckDhcp() { enable_group(FieldGroup::network, !group_switched_on(FieldGroup::network)); }

void SettingsPanel::applyCheckMonEnabled() {
    enable_group(FieldGroup::monitoring, group_switched_on(FieldGroup::monitoring));
}

// A group without a check box counts as off, which would enable the network fields and disable the
// monitoring ones.
bool SettingsPanel::group_switched_on(FieldGroup group) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const Row& row) { return row.check && row.field->group == group; });
    return found != rows_.end() && found->check->GetValue();
}

void SettingsPanel::enable_group(FieldGroup group, bool on) {
    // The check boxes and the labels stay enabled.
    for (const Row& row : rows_) {
        if (row.field->group == group && !row.check) row.control->Enable(on);
    }
}

// Null for a key outside the table. rows_ grows only while the constructor runs, so the pointer
// stays good afterwards.
const SettingsPanel::Row* SettingsPanel::find_row(std::string_view key) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.field->key == key; });
    return found == rows_.end() ? nullptr : &*found;
}

wxWindow* SettingsPanel::control(std::string_view key) const {
    const Row* row = find_row(key);
    return row ? row->control : nullptr;
}

wxStaticText* SettingsPanel::label(std::string_view key) const {
    const Row* row = find_row(key);
    return row ? row->label : nullptr;
}

// Null both for an unknown key and for a field that has no heading, so the two cannot be told
// apart here.
wxStaticText* SettingsPanel::heading(std::string_view key) const {
    const Row* row = find_row(key);
    return row ? row->heading : nullptr;
}

wxStaticText* SettingsPanel::group_heading(FieldGroup group) const {
    return group == FieldGroup::network ? networkLabel : monitorLabel;
}

}  // namespace ovrel::gui
