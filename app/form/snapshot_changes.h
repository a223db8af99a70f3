#pragma once

#include "app/workflow/snapshot.h"

#include <string>
#include <vector>

namespace ovrel::form {

// One field of the form that holds otherwise in one snapshot of a module
// than in another, as the window's form shows it. A secret field (the
// receiver password) says only that it changed: both values stay empty.
struct FieldChange {
    std::string label;
    std::string before;
    std::string after;
    bool secret = false;
};

// The form's fields that differ between two snapshots' settings strings, in
// the form's order. A string that is not a settings string of the right
// number of fields makes no field differ.
std::vector<FieldChange> changed_fields(const Snapshot& before, const Snapshot& after);

}  // namespace ovrel::form
