#pragma once

#include <string_view>

namespace ovrel::tools {

// Notes a throwaway secret that a test stand-in handed out (a token, an
// account password, a line of a private key) so that the secrets audit can
// look for it in everything the tests printed and wrote.
//
// Only when the environment variable OVREL_SECRET_RECORD names a file; the
// file gets the secret's length, its first characters and its SHA-256, never
// the secret itself, so the record is no leak of its own. Upper- and
// lower-case forms are noted too, for secrets shown as hex.
void record_secret(std::string_view secret);

}  // namespace ovrel::tools
