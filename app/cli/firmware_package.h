#pragma once

#include "app/account/cloud_account.h"
#include "app/cli/command_line.h"
#include "common/bytes.h"

#include <filesystem>

namespace ovrel::cli {

// Signs in with the command line's account and finds the latest release;
// Failure(cloud) when none is offered.
FirmwareDescription latest_release(const Invocation& invocation);
// The same with an account signed in already.
FirmwareDescription latest_release(CloudAccount& account);

// The package as the cloud serves it, sealed; Failure(cloud) when it cannot
// be had.
Bytes downloaded_package(const FirmwareDescription& release);

// A kept package, read once: what is verified is what is sent.
Bytes package_from_file(const std::filesystem::path& file);

// The image sealed in `package`, in memory. Failure(package) for a package
// that does not verify or holds an image the boot loader cannot take.
Bytes opened_image(const Bytes& package);

}  // namespace ovrel::cli
