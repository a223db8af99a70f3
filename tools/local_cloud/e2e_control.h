#pragma once

#include "tools/local_cloud/local_cloud.h"

#include <iosfwd>
#include <string>

namespace ovrel::tools {

// The local cloud as the end-to-end test commands it over standard input
// and output: prints "ready" once `cloud` serves, then takes one command per
// line and answers each with one line ("ok" unless said otherwise):
//   stop             the service goes down (connections are refused)
//   start            the service is back, holding what it held
//   untrusted        the service is up on the same port, but with a
//                    certificate from a CA the program does not trust
//   tamper           serve the firmware package with one ciphertext byte
//                    flipped (it no longer verifies)
//   short N          serve only the package's first N bytes
//   restore          serve the sealed package again
//   refuse-package S answer the next package download with status S
//   hold-package T   answer the next package download only after T seconds
//   trickle-package M  send the next package download 512 bytes at a time,
//                    one piece every M milliseconds
//   refuse-refresh S answer the next token refresh with status S
//   hold-refresh T   answer the next token refresh (with status 503) only
//                    after T seconds
//   report           one line of JSON: {"requests": [[method, path], ...],
//                    "violations": [...], "tokens_seen": [...], "secrets": [...]}
//   quit             (or the end of input) stops the server
//
// "secrets" holds every token that the cloud handed out (sign-ins, refreshes,
// cross-site-request tokens) and the account's password, so that the test can
// look for them where they must never appear. "tokens_seen" are the tokens
// that came back in later requests (bearer tokens, the refresh's form).
//
// `untrusted` is the same service on the same port behind a certificate of
// another CA; it serves nothing, since no request gets past the handshake.
void serve_e2e_commands(LocalCloud& cloud, LocalCloud& untrusted, const std::string& password, std::istream& in,
                        std::ostream& out);

}  // namespace ovrel::tools
