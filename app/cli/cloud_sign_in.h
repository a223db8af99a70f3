#pragma once

#include "app/account/cloud_account.h"
#include "app/cli/command_line.h"

namespace ovrel::cli {

// Signs `account` in with --email and the password from --password-file or,
// without it, asked for on the terminal without echo. Failure(usage) without
// an e-mail or anywhere to get the password from, Failure(file) for a password
// file that cannot be read, Failure(sign_in) when the cloud refuses, and
// Failure(cloud) when it cannot be reached.
void sign_in(CloudAccount& account, const Invocation& invocation);

}  // namespace ovrel::cli
