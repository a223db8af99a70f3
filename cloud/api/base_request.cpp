/*
 * Collects the parts of one HTTP request, signs it on demand and sends it through the session it
 * owns. The setters store header, body and url_param; signing and sending read what is stored at
 * that moment, so a body changed after sign_request no longer fits its signature. The requests of
 * one builder share the session, which is how a cookie from get_csrf_token reaches send_request.
 */
#include "cloud/api/base_request.h"

#include "cloud/crypto.h"

#include <chrono>

namespace ovrel {

std::string_view to_string(RequestType method) {
    switch (method) {
    case RequestType::GET: return "GET";
    case RequestType::HEAD: return "HEAD";
    case RequestType::POST: return "POST";
    case RequestType::PUT: return "PUT";
    case RequestType::DELETE: return "DELETE";
    }
    // Reached by a value outside the enumeration, since the cases above cover each enumerator.
    return "GET";
}

BaseRequest::BaseRequest(std::string base_url_, std::string api_uri_, RequestType method_)
    : BaseRequest(std::move(base_url_), std::move(api_uri_), method_, transport_defaults()) {}

BaseRequest::BaseRequest(std::string base_url_, std::string api_uri_, RequestType method_, TransportOptions options)
    : base_url(std::move(base_url_)),
      api_uri(std::move(api_uri_)),
      method(method_),
      request_session(std::move(options), HttpSession::Kind::api) {}

void BaseRequest::set_header(const OrderedMap& header_) { header = header_; }

void BaseRequest::set_body(const OrderedMap& body_) { body = body_; }

void BaseRequest::set_url_param(const OrderedMap& url_param_) { url_param = url_param_; }

void BaseRequest::set_content_type(const std::string& content_type) { header.set("Content-Type", content_type); }

void BaseRequest::set_api_key(const std::string& client_key) { header.set("X-API-KEY", client_key); }

void BaseRequest::set_authentication(const std::string& token) { header.set("Authorization", "Bearer " + token); }

void BaseRequest::set_auth_header(const OrderedMap& header_) {
    for (const auto& [name, value] : header_) {
        header.set(name, value);
    }
}

void BaseRequest::sign_request(const std::string& client_secret) {
    const auto now = std::chrono::system_clock::now();
    // The cast drops the fraction: 1.9 seconds after the epoch gives 1.
    sign_request(client_secret, std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

void BaseRequest::sign_request(const std::string& client_secret, std::int64_t timestamp) {
    const std::string text = signing_text(to_string(method), api_uri, body, timestamp, client_secret);
    header.set("SIGNATURE", crypto::request_signature(client_secret, text));
    // Must be the same second that went into the signing text, or the signature cannot be
    // recomputed from the headers.
    header.set("TIMESTAMP", std::to_string(timestamp));
}

std::string BaseRequest::request_url() const {
    return build_request_url(base_url, api_uri, build_url_param(url_param));
}

void BaseRequest::get_csrf_token() {
    // A GET whatever the builder's own method is. Its status and body are dropped; what counts is
    // the cookie it leaves in the session.
    request_session.perform("GET", request_url(), header, std::nullopt);
    header.set("X-CSRFToken", request_session.cookie("csrftoken").value_or(""));
}

std::pair<int, std::string> BaseRequest::send_request() {
    std::optional<std::string> form;
    if (!body.empty()) {
        form = form_encode(body);
    }
    auto response = request_session.perform(to_string(method), request_url(), header, form);
    return {response.status, std::move(response.body)};
}

// Leaves the stored api_uri, url_param and body unused and unchanged, so it can be called without
// disturbing the request being built.
std::pair<int, std::string> BaseRequest::send_get(const std::string& uri, const OrderedMap& params) {
    auto response =
        request_session.perform("GET", build_request_url(base_url, uri, build_url_param(params)), header, std::nullopt);
    return {response.status, std::move(response.body)};
}

}  // namespace ovrel
