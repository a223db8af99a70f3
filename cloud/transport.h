#pragma once

#include "cloud/wire.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ovrel {

// How the cloud client reaches the services. The program always uses the
// defaults made from the build settings; tests and the tools change the
// process-wide defaults (to trust a throwaway CA, or to wait less).
struct TransportOptions {
    // PEM file whose certificates are trusted besides the system store; empty
    // for none. Defaults to the build setting.
    std::string extra_ca_file;
    // Connecting, TLS handshake included.
    std::chrono::seconds connect_timeout{30};
    // Longest wait for the next response data: a transfer in which no byte
    // has moved for this long is abandoned (checked about once a second).
    std::chrono::seconds stall_timeout{30};
    // Upper bound on a whole API request, so that a server that keeps trickling
    // data cannot hold a call forever.
    std::chrono::seconds request_limit{300};
    // Upper bound on a whole package download (see download_options()).
    std::chrono::seconds download_limit{600};
    // Whether a proxy named in the environment (https_proxy) is used, as
    // libcurl does by default. Tests turn it off so that they reach nothing but
    // the local cloud.
    bool use_environment_proxy = true;
    // When given, a transfer is abandoned as soon as this turns true (checked
    // about once a second, connecting included), and one asked for after that
    // is not started: either raises CloudError. The program sets it when its
    // window closes, so that closing never waits for a slow or stalled download.
    std::shared_ptr<const std::atomic<bool>> abandon;

    // The defaults of the build: extra_ca_file from the build settings.
    static TransportOptions from_build_settings();
};

// The options every new builder and download starts from. Thread-safe.
TransportOptions transport_defaults();
void set_transport_defaults(const TransportOptions& options);

// Sets the process-wide defaults for its lifetime and restores the previous
// ones after. For tests and tools.
class ScopedTransportDefaults {
public:
    explicit ScopedTransportDefaults(const TransportOptions& options);
    ~ScopedTransportDefaults();
    ScopedTransportDefaults(const ScopedTransportDefaults&) = delete;
    ScopedTransportDefaults& operator=(const ScopedTransportDefaults&) = delete;

private:
    TransportOptions previous_;
};

struct HttpResponse {
    int status = 0;
    // The body: raw bytes for a download, otherwise text in UTF-8 (converted
    // when the answer declares ISO-8859-1).
    std::string body;
};

// One HTTP client session: one curl handle with its own in-memory cookie
// store and connection, owned by one object and freed with it. Not
// thread-safe; a session belongs to the thread that uses it.
//
// Every transfer is HTTPS only, with the server certificate and host name
// verified against the system store plus the extra CA file; redirects are not
// followed, except by downloads, which follow up to five HTTPS redirects.
// Failures raise CloudError with a text that carries no secret.
class HttpSession {
public:
    enum class Kind {
        api,       // cookies kept, answer at most 8 MiB, request_limit
        download,  // no cookies, answer at most 128 MiB, download_limit, redirects
    };

    HttpSession(TransportOptions options, Kind kind);
    ~HttpSession();
    HttpSession(HttpSession&&) noexcept;
    HttpSession& operator=(HttpSession&&) noexcept;
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Sends `method` to `url` with `headers` and, when `form_body` is given,
    // that text as the request body. A header with the empty value is sent
    // empty. A header name or value that holds a line break or a NUL raises
    // CloudError before anything is sent.
    HttpResponse perform(std::string_view method, const std::string& url, const OrderedMap& headers,
                         const std::optional<std::string>& form_body);

    // The value of a cookie that the session holds, if any.
    std::optional<std::string> cookie(std::string_view name) const;

    const TransportOptions& options() const { return options_; }

private:
    struct Handle;
    TransportOptions options_;
    Kind kind_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace ovrel
