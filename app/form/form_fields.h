#pragma once

// The settings form's fields, one row each: everything else that names a
// field (the window's rows, change detection, the save plan, the read-back
// comparison, the command line's keys and messages) is made from this table,
// so a new field is one new row and a renamed one cannot leave a message
// behind.

#include "app/form/settings_form.h"
#include "module_link/cfg.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ovrel::form {

enum class FieldGroup { network, monitoring };

enum class FieldKind {
    check_box,  // a flag; the form's bool
    text,       // a free text field
    choice,     // a text field with a list of names (the reporting format)
};

// Where a field's value lives in FormValues.
using FormMember = std::variant<bool FormValues::*, std::string FormValues::*>;

// Where a field's value lives in the record of its group.
using RecordMember = std::variant<bool network_settings::*, std::string network_settings::*, bool monitor_settings::*,
                                  std::string monitor_settings::*>;

// One member of a record that a field shows.
struct RecordField {
    // The member's place in the group's settings string; 0 is the flag.
    std::size_t index = 0;
    // The member as the record names it (the command line's messages use it).
    std::string_view name = {};
    RecordMember member = {};
    // What to say when reading the module again would not give this member
    // back as sent; empty for "Check " and the field's message label.
    std::string_view read_back_message = {};
};

// How the form shows a field's record member(s), where not as they are.
enum class ShownAs {
    value,            // the member as it is
    format_name,      // the name the box has for the code, else the code
    address_or_host,  // the address (first member), else the host name (second)
};

struct FormField {
    // The key a script uses and the window's control name, letter for letter.
    std::string_view key;
    // The label the window shows beside the control.
    std::string_view label;
    FieldGroup group;
    FieldKind kind;
    // The most characters the control takes; 0 for no limit.
    std::size_t max_length;
    FormMember member;
    // Shown on the row of the field before it, after its label, instead of
    // on a row of its own (the two halves of the poll time).
    bool beside_previous = false;
    // The heading of a row of its own above this field, when it has one.
    std::string_view heading = {};
    // A secret of the module's owner: never printed, never in a log.
    bool secret = false;
    // The record member(s) it shows; a second one only where one field
    // stands for two members (a receiver's address and host name).
    std::array<RecordField, 2> record = {};
    // True when a Save press takes an edit only through the group's checks,
    // which run only with monitoring ticked: unticked, the module's value
    // stays and the edit is neither checked nor sent. False when the press
    // takes the edit as typed.
    bool taken_by_checks = false;
    ShownAs shown_as = ShownAs::value;
    // How messages name the field, where not by its label.
    std::string_view message_label = {};
};

// Every field, in the order the window shows them: the network group, then
// the monitoring group.
std::span<const FormField> form_fields();

// The row of `key`, or null.
const FormField* find_field(std::string_view key);

// The record members a row shows (one or two).
std::span<const RecordField> record_fields(const FormField& field);

// The label that messages about the field use.
std::string_view message_label(const FormField& field);

// Every field in the order of the settings strings: the network group, then
// the monitoring group, each by the place of its first record member.
std::vector<const FormField*> fields_in_string_order();

// One place of a settings string: the row that shows it and its record member.
struct StringPlace {
    const FormField* field = nullptr;
    const RecordField* record = nullptr;
};

// Every place of the group's settings string, in order; a place no row shows
// has no field.
std::vector<StringPlace> string_places(FieldGroup group);

// What the form shows of a text field for the records (as bytes, before
// shown_text): the member, the format's name for its code, or the receiver's
// address or host name; empty for a receiver the module has none of.
std::string shown_value(const FormField& field, const network_settings& net, const monitor_settings& mon);

// A check box's value in the records.
bool record_flag(const FormField& field, const network_settings& net, const monitor_settings& mon);

// Whether the form's value (the typed form) differs from what the records
// hold for the field. The format compares codes, since the box shows a name.
bool differs_from_records(const FormField& field, const FormValues& form, const network_settings& net,
                          const monitor_settings& mon);

// Puts the form's value of a field, as typed, into its (first) record member.
void take_as_typed(const FormField& field, const FormValues& form, network_settings& net, monitor_settings& mon);

}  // namespace ovrel::form
