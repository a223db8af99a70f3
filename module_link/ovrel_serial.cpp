#include "module_link/ovrel_serial.h"

#include "common/diagnostics.h"
#include "module_link/cfg.h"
#include "module_link/reply_classifier.h"
#include "module_link/settings_shape.h"

#include <chrono>
#include <exception>
#include <system_error>

namespace ovrel {

namespace {

// Releases the semaphore on every path out of an exchange.
class PermitGuard {
public:
    explicit PermitGuard(std::binary_semaphore& semaphore) : semaphore_(semaphore) {}
    ~PermitGuard() { semaphore_.release(); }
    PermitGuard(const PermitGuard&) = delete;
    PermitGuard& operator=(const PermitGuard&) = delete;

private:
    std::binary_semaphore& semaphore_;
};

// A settings read answered with anything but a settings string fails: its
// fields would fall back to defaults, and a save would then write those.
SerialReply settings_only(SerialReply reply, std::size_t fields, std::string_view what) {
    if (reply.first != serialResponse::ok || is_settings_reply(reply.second, fields)) return reply;
    // Only the shape is told: the monitoring string holds the receiver password.
    diag(std::string(what) + " reply is not a settings string of " + std::to_string(fields) + " fields");
    return {serialResponse::fail, {}};
}

}  // namespace

ovrel_serial::ovrel_serial(std::string port, CloseCallback close_callback, LinkTimings timings, Clock& clock)
    : com_port_(std::move(port)), close_callback_(std::move(close_callback)), timings_(timings), clock_(clock) {
    auto opened = platform::SerialPort::open(com_port_, baudrate, timings_.read_timeout);
    if (!opened.port) {
        diag("Could not connect");
        diag(opened.message);  // what went wrong and what may help (in use, permission)
        init = false;
        return;
    }
    ser_ = std::move(opened.port);
    port_open_ = true;
    diag(com_port_);
    diag(std::to_string(baudrate));
    // The handshake must be the first exchange: take its permit here, before
    // any caller can, and let the link thread release it when the handshake
    // exchange has ended.
    serial_semaphore_.acquire();
    init = true;  // before the thread starts: the thread reads it
    try {
        start_thread();
    } catch (const std::system_error&) {
        serial_semaphore_.release();
        set_thread_alive(false);
        ser_->close();
        port_open_ = false;
        diag("Could not connect");
        init = false;
        return;
    }
}

ovrel_serial::~ovrel_serial() {
    set_thread_alive(false);
    {
        std::lock_guard lock(thread_handle_mutex_);
        if (serial_thread_.joinable()) {
            if (std::this_thread::get_id() == link_thread_id_.load()) {
                // Destroyed from its own close callback: the thread cannot wait
                // for itself. The callback must not do this; see close_port().
                diag("Cant join");
                serial_thread_.detach();
            } else {
                serial_thread_.join();
            }
        }
    }
    if (ser_) {
        ser_->close();
    }
}

bool ovrel_serial::is_open() const { return port_open_.load(); }

bool ovrel_serial::port_failed() const { return port_failed_.load(); }

bool ovrel_serial::thread_alive() const {
    std::lock_guard lock(alive_mutex_);
    return thread_alive_;
}

void ovrel_serial::set_thread_alive(bool alive) {
    std::lock_guard lock(alive_mutex_);
    thread_alive_ = alive;
    if (!alive) {
        alive_stop_.request_stop();  // a link is started once: it stays stopped
    }
}

SerialReply ovrel_serial::exchange(const std::string& command, serialMessageType expected, bool semaphore_held) {
    if (!init && !semaphore_held) {
        return {serialResponse::fail, {}};  // the port never opened: nothing is written
    }
    if (!semaphore_held) {
        serial_semaphore_.acquire();
    }
    PermitGuard permit(serial_semaphore_);
    if (!ser_ || !ser_->write(command)) {
        return {serialResponse::fail, {}};  // closed port or pulled cable
    }
    return parse_response(expected);
}

SerialReply ovrel_serial::parse_response(serialMessageType expected) {
    const double deadline_s = std::chrono::duration<double>(timings_.reply_deadline).count();
    return read_reply(
        [this] {
            Received received = receive(*ser_, newlines_);
            if (received.port_failed) port_failed_.store(true);
            return received;
        },
        reply_lines_, expected, deadline_s, clock_);
}

serialResponse ovrel_serial::send_with_argument(char letter, const std::string& argument, serialMessageType expected) {
    if (argument.find('\r') != std::string::npos) {
        // The module ends a command at the first CR: the rest would run as
        // commands of its own and the setting would be cut short.
        diag("argument holds a carriage return; not sent");
        return serialResponse::fail;
    }
    return exchange(std::string("-") + letter + ' ' + argument + '\r', expected).first;
}

serialResponse ovrel_serial::refuse_field_count() {
    // The module stores the fields by position: one too many or too few
    // shifts every later setting.
    diag("settings string with the wrong number of fields; not sent");
    return serialResponse::fail;
}

serialResponse ovrel_serial::send_connect() { return exchange("-a\r", serialMessageType::connect).first; }
serialResponse ovrel_serial::send_poll() { return exchange("-q\r", serialMessageType::poll).first; }
SerialReply ovrel_serial::get_firmware() { return exchange("-r \r", serialMessageType::get_firmware); }
SerialReply ovrel_serial::get_mac() { return exchange("-j \r", serialMessageType::get_mac); }
SerialReply ovrel_serial::get_serial() { return exchange("-i \r", serialMessageType::get_serial); }
SerialReply ovrel_serial::get_network_config() {
    return settings_only(exchange("-h \r", serialMessageType::get_net), network_string_fields, "network");
}
SerialReply ovrel_serial::get_monitor_config() {
    return settings_only(exchange("-g \r", serialMessageType::get_mon), monitor_string_fields, "monitoring");
}
SerialReply ovrel_serial::get_cert() { return exchange("-n \r", serialMessageType::get_cert); }
SerialReply ovrel_serial::get_key() { return exchange("-o \r", serialMessageType::get_key); }

serialResponse ovrel_serial::send_network_config(const std::string& network_string) {
    if (!has_fields(network_string, network_string_fields)) return refuse_field_count();
    return send_with_argument('d', network_string, serialMessageType::set_net);
}
serialResponse ovrel_serial::send_monitor_config(const std::string& monitor_string) {
    if (!has_fields(monitor_string, monitor_string_fields)) return refuse_field_count();
    return send_with_argument('e', monitor_string, serialMessageType::set_mon);
}
serialResponse ovrel_serial::send_mac(const std::string& mac) {
    return send_with_argument('k', mac, serialMessageType::set_mac);
}
serialResponse ovrel_serial::send_serial(const std::string& serial) {
    return send_with_argument('s', serial, serialMessageType::set_serial);
}
serialResponse ovrel_serial::send_cert(const std::string& cert) {
    return send_with_argument('b', cert, serialMessageType::set_cert);
}
serialResponse ovrel_serial::send_key(const std::string& key) {
    return send_with_argument('c', key, serialMessageType::set_key);
}
serialResponse ovrel_serial::send_boot() { return exchange("-m \r", serialMessageType::boot).first; }
serialResponse ovrel_serial::send_disconnect() { return exchange("-p\r", serialMessageType::disconnect).first; }

void ovrel_serial::close_port() {
    if (!init) {
        return;  // nothing was opened: nothing to say, nobody to tell
    }
    send_disconnect();  // on a closed port the write fails at once
    {
        serial_semaphore_.acquire();
        PermitGuard permit(serial_semaphore_);
        ser_->close();
        port_open_ = false;
        // Told while the permit is held, so no exchange can start on the link
        // in between. The callback must therefore not start one itself, nor
        // destroy the link.
        if (close_callback_) {
            try {
                close_callback_(serialResponse::ok);
            } catch (const std::exception&) {
                diag("close callback failed");
            }
        }
    }
    set_thread_alive(false);
}

void ovrel_serial::stop_thread() {
    if (!init) {
        return;
    }
    set_thread_alive(false);
    if (std::this_thread::get_id() == link_thread_id_.load()) {
        // The thread ends by itself once it returns here. Its handle is kept so
        // that the destructor can still join it.
        diag("Cant join");
        return;
    }
    std::lock_guard lock(thread_handle_mutex_);
    if (serial_thread_.joinable()) {
        serial_thread_.join();
    }
}

void ovrel_serial::start_thread() {
    set_thread_alive(true);
    std::lock_guard lock(thread_handle_mutex_);
    serial_thread_ = std::thread([this] { thread(); });
}

void ovrel_serial::thread() {
    link_thread_id_ = std::this_thread::get_id();

    // The constructor took the permit for this first exchange.
    const serialResponse handshake = exchange("-a\r", serialMessageType::connect, true).first;
    if (handshake != serialResponse::ok) {
        if (close_callback_) {
            try {
                close_callback_(serialResponse::fail);
            } catch (const std::exception&) {
                diag("close callback failed");
            }
        }
        diag("Failed to connect");
        close_port();  // tells the callback ok
        set_thread_alive(false);
        return;
    }

    diag("Connected");
    // The wait ends early once thread_alive is cleared (alive_stop_), at once
    // when it already is.
    auto next_poll = clock_.now() + timings_.first_poll_after;
    while (clock_.wait_until(next_poll, alive_stop_.get_token())) {
        send_poll();  // a failed poll changes nothing; the next one follows as usual
        next_poll = clock_.now() + timings_.poll_interval;
    }
    diag("closing");
}

}  // namespace ovrel
