#pragma once

#include <stdexcept>
#include <string>

namespace ovrel {

// Raised by the cloud client for a transport failure (no connection, time-out,
// a server certificate that does not verify), for an answer it cannot use (not
// JSON where JSON is needed, a missing member, a status it has no name for), and
// for a firmware package that does not verify.
//
// The text is meant for a person and for diagnostics: it may name a URL, a
// status code or a missing member, but never a password, a token, the client
// secret, a signature, a key, certificate material or an answer's body.
class CloudError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ovrel
