#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovrel::tools {

// An HTTPS endpoint on 127.0.0.1 that keeps each request exactly as it came
// over the wire (request line, header lines, body) and answers every one with
// the same canned response, closing the connection after it. It shows what an
// HTTP library would hide, such as a header sent with an empty value.
// Thread-safe.
class RawHttpsCapture {
public:
    // `response` is everything after the status line's "HTTP/1.1 " up to the
    // blank line, e.g. "200 OK\r\nSet-Cookie: a=b"; a short JSON body follows.
    RawHttpsCapture(const std::filesystem::path& cert_file, const std::filesystem::path& key_file,
                    const std::string& response_head);
    ~RawHttpsCapture();
    RawHttpsCapture(const RawHttpsCapture&) = delete;
    RawHttpsCapture& operator=(const RawHttpsCapture&) = delete;

    std::string base_url() const;
    std::vector<std::string> requests() const;

private:
    void serve();
    void serve_one(int socket);

    struct Tls;
    std::unique_ptr<Tls> tls_;
    int listener_ = -1;
    int port_ = 0;
    std::string response_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace ovrel::tools
