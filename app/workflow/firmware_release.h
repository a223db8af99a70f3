#pragma once

// What the cloud says about a firmware release besides its version: shown to
// the installer before an update, never used to decide anything.

#include <cstdint>
#include <optional>
#include <string>

namespace ovrel {

struct FirmwareRelease {
    std::string released_date;                // "YYYY-MM-DD" as the cloud gives it
    std::optional<std::uint64_t> size_bytes;  // of the package
    std::string release_note;
};

// One short line for beside the latest version, e.g.
// "Released 2026-11-30, 412 KB. What's new: Faster polling". Parts the cloud
// left out, or gave in a form that cannot be shown, are left out; empty when
// nothing is left.
std::string release_line(const FirmwareRelease& release);

// The whole note with the date and size, for a tooltip; empty when there is
// nothing to say.
std::string release_details(const FirmwareRelease& release);

// Whether the module's version reply names the release `version_name`. The
// reply carries its line terminator (and a module may pad it); the cloud's
// version name does not.
bool is_same_version(const std::string& module_reply, const std::string& version_name);

}  // namespace ovrel
