/*
 * Accepts TLS connections on a free loopback port, one at a time, and keeps the decrypted text of
 * each request just as the client sent it. The constructor builds one fixed response, loads the
 * certificate, binds the port and starts a thread that polls for clients until the destructor
 * stops it. The list of requests is shared between that thread and callers under the mutex.
 */
#include "tools/local_cloud/raw_https_capture.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace ovrel::tools {

// Owns the context so that it is freed even when the constructor throws; SSL_CTX_free accepts
// null.
struct RawHttpsCapture::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

RawHttpsCapture::RawHttpsCapture(const std::filesystem::path& cert_file, const std::filesystem::path& key_file,
                                 const std::string& response_head)
    : tls_(std::make_unique<Tls>()) {
    const std::string body = "{}";
    // `response_head` follows the HTTP version directly, so "200 OK" gives "HTTP/1.1 200 OK"; it
    // may carry further header lines, separated by CRLF.
    response_ = "HTTP/1.1 " + response_head +
                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;

    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (tls_->ctx == nullptr || SSL_CTX_use_certificate_file(tls_->ctx, cert_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        ERR_clear_error();
        throw std::runtime_error("raw capture: cannot load the certificate");
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one; getsockname then writes it back into
    // `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when the constructor throws, so the socket is closed here.
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw std::runtime_error("raw capture: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the listener, the context and the response.
    thread_ = std::thread([this] { serve(); });
}

RawHttpsCapture::~RawHttpsCapture() {
    stopping_ = true;
    // Joined before the listener closes, as the thread still polls it.
    thread_.join();
    ::close(listener_);
}

std::string RawHttpsCapture::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawHttpsCapture::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawHttpsCapture::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) {
            continue;  // checks stopping_ every 20 ms
        }
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket >= 0) {
            serve_one(socket);
            ::close(socket);
        }
    }
}

void RawHttpsCapture::serve_one(int socket) {
    // A client that stops sending must not hold the capture up.
    timeval limit{2, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) == 1) {
        std::string request;
        char buffer[4096];
        // Until the head is complete the target size is unknown, and npos keeps the loop reading.
        std::size_t wanted = std::string::npos;
        while (request.size() < wanted) {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            // On a close, error or time-out, what has arrived so far is still recorded.
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(got));
            const auto end_of_head = request.find("\r\n\r\n");
            if (wanted == std::string::npos && end_of_head != std::string::npos) {
                std::size_t body = 0;
                const auto at = request.find("\r\nContent-Length: ");
                if (at != std::string::npos && at < end_of_head) {
                    // 18 is the length of the searched text, CRLF included.
                    body = std::stoul(request.substr(at + 18));
                }
                // With the blank line found at offset 100 and a body of 20, reading stops at 124
                // bytes.
                wanted = end_of_head + 4 + body;
            }
        }
        {
            // Recorded before answering, so a client that has its response finds its request in
            // requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
}

}  // namespace ovrel::tools
