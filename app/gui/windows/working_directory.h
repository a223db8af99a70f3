#pragma once

namespace ovrel::gui {

// Windows: the program keeps its pictures and the downloaded firmware image in
// the working directory. Started from the Start menu, that is the install
// folder under Program Files, which a normal user cannot write to; then the
// working directory becomes "%LOCALAPPDATA%\Ovrel Control Config Tool"
// (made when missing). A writable working directory is kept as it is.
// Returns false when it had to move and could not (the program still starts;
// what needs the files reports it then).
bool ensure_writable_working_directory();

}  // namespace ovrel::gui
