#pragma once

// The settings form's fields, one row each: everything else that names a
// field (the window's rows, change detection, the save plan, the read-back
// comparison, the command line's keys and messages) is made from this table,
// so a new field is one new row and a renamed one cannot leave a message
// behind.

#include "app/form/settings_form.h"

#include <cstddef>
#include <span>
#include <string_view>
#include <variant>

namespace ovrel::form {

enum class FieldGroup { network, monitoring };

enum class FieldKind {
    check_box,  // a flag; the form's bool
    text,       // a free text field
    choice,     // a text field with a list of names (the reporting format)
};

// Where a field's value lives in FormValues.
using FormMember = std::variant<bool FormValues::*, std::string FormValues::*>;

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
};

// Every field, in the order the window shows them: the network group, then
// the monitoring group.
std::span<const FormField> form_fields();

// The row of `key`, or null.
const FormField* find_field(std::string_view key);

}  // namespace ovrel::form
