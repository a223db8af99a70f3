#pragma once

namespace ovrel::platform {

// Keeps the process out of core dumps for the rest of its life: a dump taken
// while the installer signs in holds the password and the client secret in
// the clear. On POSIX the core file size limit becomes 0, soft and hard, so
// that nothing the process runs later can raise it again (the dump handlers
// a core pattern may pipe to, systemd-coredump and apport, honour it too).
// The process stays readable to its own user's debugger and /proc: that user
// can read its memory in any case. Windows Error Reporting keeps no local
// dump unless an administrator has configured one; nothing is done there.
// Call first thing in main().
void keep_out_of_core_dumps();

}  // namespace ovrel::platform
