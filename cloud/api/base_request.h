#pragma once

#include "cloud/transport.h"
#include "cloud/wire.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// winnt.h defines DELETE as a macro, which would break the method's name.
#if defined(_WIN32) && defined(DELETE)
#undef DELETE
#endif

namespace ovrel {

// The HTTP method; its text goes on the request line and into the signing text.
enum class RequestType { GET, HEAD, POST, PUT, DELETE };

std::string_view to_string(RequestType method);

// Describes one request to a cloud service and sends it. Made, configured, sent
// and dropped within one cloud operation; it owns its HTTP session, so its
// cookies and connection end with it. Belongs to the thread that made it.
//
// Order of use: set_header (if at all: it drops every header set before);
// credentials and body; sign_request (after set_body: the signature covers the
// body); set_content_type; get_csrf_token (last: its preliminary GET sends the
// headers); send_request, once.
class BaseRequest {
public:
    // Starts from the process-wide transport defaults.
    BaseRequest(std::string base_url, std::string api_uri, RequestType method);
    BaseRequest(std::string base_url, std::string api_uri, RequestType method, TransportOptions options);

    // Each stores a copy; the caller may change its map afterwards.
    void set_header(const OrderedMap& header);
    void set_body(const OrderedMap& body);
    void set_url_param(const OrderedMap& url_param);

    void set_content_type(const std::string& content_type);
    // "X-API-KEY": the client id.
    void set_api_key(const std::string& client_key);
    // "Authorization": "Bearer " and the access token.
    void set_authentication(const std::string& token);
    // Adds `header` to the current headers (overwriting names that are present).
    void set_auth_header(const OrderedMap& header);

    // Signs the method, path and body at the current UTC second: sets
    // "SIGNATURE" and "TIMESTAMP".
    void sign_request(const std::string& client_secret);
    // The same at a given second since the Unix epoch.
    void sign_request(const std::string& client_secret, std::int64_t timestamp);

    // GETs the request's URL through this session with the current headers and
    // sets "X-CSRFToken" to the "csrftoken" cookie it set (the empty text when
    // there is none). The cookies go along with send_request. Raises
    // CloudError on a transport failure.
    void get_csrf_token();

    // Sends the request: (status code, body text). Every status is returned as
    // it came; a transport failure raises CloudError.
    std::pair<int, std::string> send_request();

    // GETs `uri` relative to the base address, with `params` as the query and
    // this builder's headers, through this session; unsigned. Result as
    // send_request.
    std::pair<int, std::string> send_get(const std::string& uri, const OrderedMap& params);

    // The URL send_request uses.
    std::string request_url() const;
    const OrderedMap& headers() const { return header; }

private:
    std::string base_url;
    std::string api_uri;
    RequestType method;
    OrderedMap header;
    OrderedMap body;
    OrderedMap url_param;
    HttpSession request_session;
};

}  // namespace ovrel
