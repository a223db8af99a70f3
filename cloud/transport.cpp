#include "cloud/transport.h"

#include "cloud/cloud_error.h"
#include "ovrel/build_settings.h"

#include <curl/curl.h>
#ifndef _WIN32
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#endif

#include <algorithm>
#include <chrono>
#include <cctype>
#include <mutex>
#include <utility>

namespace ovrel {
namespace {

constexpr std::size_t api_answer_limit = 8u << 20;         // bytes
constexpr std::size_t download_answer_limit = 128u << 20;  // bytes
constexpr long download_redirect_limit = 5;
constexpr const char* user_agent = "OvrelConfigTool";

std::mutex& defaults_mutex() {
    static std::mutex mutex;
    return mutex;
}

TransportOptions& defaults_storage() {
    static TransportOptions options = TransportOptions::from_build_settings();
    return options;
}

void global_init() {
    // curl_global_init is not safe to race with other threads' first use of
    // curl; doing it once here keeps that from ever happening.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw CloudError("cannot initialise the HTTP client");
        }
    });
}

// Scheme, host and path of a URL: the query of a download address may carry a
// credential of the file store, so it never goes into an error text.
std::string url_for_message(const std::string& url) { return url.substr(0, std::min(url.find('?'), url.find('#'))); }

bool header_value_is_safe(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// An HTTP token: what a header name may consist of.
bool header_name_is_safe(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

struct Receiver {
    std::string body;
    std::size_t limit = 0;
    bool overflowed = false;
};

size_t receive_body(char* data, size_t size, size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const size_t length = size * count;
    if (receiver->body.size() + length > receiver->limit) {
        receiver->overflowed = true;
        return 0;  // makes curl abort with CURLE_WRITE_ERROR
    }
    receiver->body.append(data, length);
    return length;
}

#ifndef _WIN32
// Adds the certificates of the extra CA file to the SSL context's trust store,
// which curl also fills with the system store (this libcurl does so after the
// callback, newer ones before it; either way both sets are trusted). Setting
// CURLOPT_CAINFO instead would replace the system store.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
    const auto* file = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    BIO* bio = BIO_new_file(file->c_str(), "r");
    if (bio == nullptr) {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    int added = 0;
    if (infos != nullptr) {
        for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
            X509_INFO* info = sk_X509_INFO_value(infos, i);
            if (info->x509 != nullptr && X509_STORE_add_cert(store, info->x509) == 1) {
                ++added;
            }
        }
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
    ERR_clear_error();
    return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}
#endif

// Abandons a transfer when no byte has moved in either direction for the stall
// time-out. (curl's own low-speed limit averages over several seconds, so an
// uploaded body would stretch the wait for an answer by up to five seconds.)
struct StallWatch {
    std::chrono::steady_clock::duration limit;
    const std::atomic<bool>* abandon = nullptr;  // see TransportOptions::abandon
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t received = -1;
    curl_off_t sent = -1;
    bool stalled = false;
    bool abandoned = false;
};

int watch_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* watch = static_cast<StallWatch*>(user);
    if (watch->abandon != nullptr && watch->abandon->load()) {
        watch->abandoned = true;
        return 1;  // makes curl abort with CURLE_ABORTED_BY_CALLBACK
    }
    const auto now = std::chrono::steady_clock::now();
    if (received != watch->received || sent != watch->sent) {
        watch->received = received;
        watch->sent = sent;
        watch->last_progress = now;
        return 0;
    }
    if (now - watch->last_progress >= watch->limit) {
        watch->stalled = true;
        return 1;  // makes curl abort with CURLE_ABORTED_BY_CALLBACK
    }
    return 0;
}

struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(HeaderList&& other) noexcept : list(std::exchange(other.list, nullptr)) {}
    HeaderList& operator=(HeaderList&&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) {
            throw CloudError("out of memory building request headers");
        }
        list = grown;
    }
};

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool declares_latin1(const char* content_type) {
    if (content_type == nullptr) {
        return false;
    }
    std::string lower(content_type);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = lower.find("charset=");
    if (at == std::string::npos) {
        return false;
    }
    std::string charset = lower.substr(at + 8);
    charset = charset.substr(0, charset.find_first_of("; "));
    charset.erase(std::remove(charset.begin(), charset.end(), '"'), charset.end());
    return charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1" || charset == "l1";
}

std::string latin1_to_utf8(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The header lines of a request, refused before anything is sent when a name
// or value cannot be carried in a header.
HeaderList request_headers(const OrderedMap& headers, bool has_body) {
    HeaderList header_list;
    bool has_content_type = false;
    for (const auto& [name, value] : headers) {
        if (!header_name_is_safe(name)) {
            throw CloudError("a request header name holds a character that cannot be sent");
        }
        if (!header_value_is_safe(value)) {
            // The value may be a credential: name the header only.
            throw CloudError("request header \"" + name + "\" holds a line break or NUL, which cannot be sent");
        }
        has_content_type = has_content_type || iequals(name, "Content-Type");
        // "Name;" is curl's way to send a header with an empty value; "Name:"
        // would remove it.
        header_list.add(value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    header_list.add("Expect:");
    if (!has_content_type && !has_body) {
        // A request without a body carries no content type.
        header_list.add("Content-Type:");
    }
    return header_list;
}

// What one transfer writes while it runs. curl keeps pointers to these
// members from set_request until forget_transfer, so the object stays put.
struct Transfer {
    Transfer(std::size_t answer_limit, const TransportOptions& options)
        : watch{options.stall_timeout, options.abandon.get()} {
        receiver.limit = answer_limit;
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    char error_detail[CURL_ERROR_SIZE] = {};
    Receiver receiver;
    StallWatch watch;
};

// Sets the options of one transfer on a handle that may have carried others:
// address, headers, method and body, and where the answer and progress go.
CURLcode set_request(CURL* curl, const std::string& method, const std::string& url,
                     const std::optional<std::string>& form_body, const HeaderList& header_list, Transfer& transfer) {
    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (setup == CURLE_OK) {
            setup = curl_easy_setopt(curl, option, value);
        }
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_ERRORBUFFER, transfer.error_detail);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer.receiver));
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer.watch));
    set(CURLOPT_HTTPHEADER, header_list.list);
    // Back to a plain GET before choosing this transfer's method.
    set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    set(CURLOPT_HTTPGET, 1L);
    if (method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || form_body) {
        set(CURLOPT_CUSTOMREQUEST, method.c_str());
        if (form_body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form_body->size()));
            set(CURLOPT_COPYPOSTFIELDS, form_body->c_str());
        } else if (method == "POST") {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            set(CURLOPT_COPYPOSTFIELDS, "");
        }
    }
    return setup;
}

// What set_request pointed the handle at dies with the transfer; curl must
// not keep it.
void forget_transfer(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
}

// The status and body of a finished transfer; an API answer declared as
// Latin-1 is turned into UTF-8.
HttpResponse read_response(CURL* curl, HttpSession::Kind kind, Receiver& receiver) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status = static_cast<int>(status);
    const char* content_type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &content_type);
    if (kind == HttpSession::Kind::api && declares_latin1(content_type)) {
        response.body = latin1_to_utf8(receiver.body);
    } else {
        response.body = std::move(receiver.body);
    }
    return response;
}

std::string failure_text(CURLcode code, const char* detail, bool overflowed, std::size_t limit, bool stalled,
                         bool abandoned) {
    if (abandoned) {
        return "abandoned";
    }
    if (overflowed) {
        return "the answer is larger than " + std::to_string(limit >> 20) + " MiB";
    }
    if (stalled) {
        return "no answer in time";
    }
    std::string text;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: text = "no answer in time"; break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: text = "the server certificate is not trusted"; break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST: text = "cannot connect"; break;
    default: text = curl_easy_strerror(code); break;
    }
    if (detail != nullptr && detail[0] != '\0') {
        text += " (";
        text += detail;
        text += ")";
    }
    return text;
}

}  // namespace

TransportOptions TransportOptions::from_build_settings() {
    TransportOptions options;
    options.extra_ca_file = std::string(build_settings::extra_ca_file);
    return options;
}

TransportOptions transport_defaults() {
    std::lock_guard lock(defaults_mutex());
    return defaults_storage();
}

void set_transport_defaults(const TransportOptions& options) {
    std::lock_guard lock(defaults_mutex());
    defaults_storage() = options;
}

ScopedTransportDefaults::ScopedTransportDefaults(const TransportOptions& options) : previous_(transport_defaults()) {
    set_transport_defaults(options);
}

ScopedTransportDefaults::~ScopedTransportDefaults() { set_transport_defaults(previous_); }

struct HttpSession::Handle {
    CURL* curl = nullptr;
#ifdef _WIN32
    // Windows' TLS (Schannel) checks a server certificate against the
    // system's certificate store, or, given a CA file, against the
    // certificates of that file alone: it cannot add a file to the store.
    // "The system store plus the extra file" is therefore two attempts: a
    // transfer whose certificate check fails is tried once more against the
    // other set before the failure counts. The check fails in the TLS
    // handshake, before any byte of the request is sent, so the server never
    // sees a request twice. The set that worked last is tried first.
    bool extra_ca_first = true;
#endif
    ~Handle() {
        if (curl != nullptr) {
            curl_easy_cleanup(curl);
        }
    }

    // Runs the transfer set up by set_request. `request` ("METHOD address")
    // begins the text of a CloudError.
    CURLcode run(const TransportOptions& options, Transfer& transfer, const std::string& request);
};

#ifdef _WIN32
CURLcode HttpSession::Handle::run(const TransportOptions& options, Transfer& transfer, const std::string& request) {
    const bool two_trust_sets = !options.extra_ca_file.empty();
    bool use_extra_ca = two_trust_sets && extra_ca_first;
    // No CA file: the system store (this libcurl has no CA file of its own).
    // A private CA rarely publishes revocation lists, so against the extra
    // file a revocation status that cannot be found is not a failure; a
    // certificate listed as revoked still is.
    auto trust = [&] {
        const CURLcode file =
            curl_easy_setopt(curl, CURLOPT_CAINFO, use_extra_ca ? options.extra_ca_file.c_str() : nullptr);
        const CURLcode revocation = curl_easy_setopt(
            curl, CURLOPT_SSL_OPTIONS, use_extra_ca ? static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT) : 0L);
        return file != CURLE_OK ? file : revocation;
    };
    if (trust() != CURLE_OK) {
        throw CloudError(request + ": the HTTP client cannot be set up");
    }
    CURLcode result = curl_easy_perform(curl);
    if (two_trust_sets && result == CURLE_PEER_FAILED_VERIFICATION && transfer.receiver.body.empty()) {
        use_extra_ca = !use_extra_ca;
        transfer.error_detail[0] = '\0';
        transfer.watch = StallWatch{options.stall_timeout, options.abandon.get()};
        if (trust() == CURLE_OK) {
            result = curl_easy_perform(curl);
        }
    }
    if (result == CURLE_OK) {
        extra_ca_first = use_extra_ca;
    }
    return result;
}
#else
CURLcode HttpSession::Handle::run(const TransportOptions&, Transfer&, const std::string&) {
    return curl_easy_perform(curl);
}
#endif

HttpSession::HttpSession(TransportOptions options, Kind kind)
    : options_(std::move(options)), kind_(kind), handle_(std::make_unique<Handle>()) {
    global_init();
    handle_->curl = curl_easy_init();
    if (handle_->curl == nullptr) {
        throw CloudError("cannot create an HTTP session");
    }
    // What stays the same for every transfer of the session is set once: the
    // handle is not reset between transfers, because that would also end the
    // cookie store's setup (and leak curl's list of cookie files).
    CURL* curl = handle_->curl;
    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (setup == CURLE_OK) {
            setup = curl_easy_setopt(curl, option, value);
        }
    };
    const auto total_limit = kind_ == Kind::download ? options_.download_limit : options_.request_limit;
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connect_timeout.count()));
    set(CURLOPT_TIMEOUT, static_cast<long>(total_limit.count()));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &watch_progress);
    set(CURLOPT_WRITEFUNCTION, &receive_body);
    set(CURLOPT_USERAGENT, user_agent);
    if (!options_.use_environment_proxy) {
        set(CURLOPT_PROXY, "");
    }
    if (kind_ == Kind::api) {
        // An empty name turns on the in-memory cookie store without reading a
        // file; the store dies with the handle.
        set(CURLOPT_COOKIEFILE, "");
    } else {
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, download_redirect_limit);
    }
#ifndef _WIN32
    if (!options_.extra_ca_file.empty()) {
        set(CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
        set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&options_.extra_ca_file));
    }
#endif
    if (setup != CURLE_OK) {
        throw CloudError(std::string("the HTTP client cannot be set up (") + curl_easy_strerror(setup) + ")");
    }
}

HttpSession::~HttpSession() = default;
HttpSession::HttpSession(HttpSession&&) noexcept = default;
HttpSession& HttpSession::operator=(HttpSession&&) noexcept = default;

HttpResponse HttpSession::perform(std::string_view method, const std::string& url, const OrderedMap& headers,
                                  const std::optional<std::string>& form_body) {
    const std::string method_text(method);
    const std::string request = method_text + " " + url_for_message(url);
    if (options_.abandon && options_.abandon->load()) {
        throw CloudError(request + ": abandoned");
    }
    const HeaderList header_list = request_headers(headers, form_body.has_value());

    CURL* curl = handle_->curl;
    Transfer transfer(kind_ == Kind::download ? download_answer_limit : api_answer_limit, options_);
    const CURLcode setup = set_request(curl, method_text, url, form_body, header_list, transfer);
    if (setup != CURLE_OK) {
        throw CloudError(request + ": the HTTP client cannot be set up (" + curl_easy_strerror(setup) + ")");
    }
    const CURLcode result = handle_->run(options_, transfer, request);
    forget_transfer(curl);
    if (result != CURLE_OK) {
        throw CloudError(request + ": " +
                         failure_text(result, transfer.error_detail, transfer.receiver.overflowed,
                                      transfer.receiver.limit, transfer.watch.stalled, transfer.watch.abandoned));
    }
    return read_response(curl, kind_, transfer.receiver);
}

std::optional<std::string> HttpSession::cookie(std::string_view name) const {
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(handle_->curl, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    // Netscape cookie lines: domain, subdomains, path, secure, expiry, name, value.
    for (curl_slist* item = cookies; item != nullptr; item = item->next) {
        std::string_view line(item->data);
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        while (fields.size() < 6) {
            const auto tab = line.find('\t', start);
            if (tab == std::string_view::npos) {
                break;
            }
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        if (fields.size() == 6 && fields[5] == name) {
            found = std::string(line.substr(start));
        }
    }
    curl_slist_free_all(cookies);
    return found;
}

}  // namespace ovrel
