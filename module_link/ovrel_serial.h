#pragma once

#include "common/serial_response.h"
#include "platform/serial_port.h"
#include "platform/terminal.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>

namespace ovrel {

// The kind of reply an exchange expects, one per command.
enum class serialMessageType : int {
    connect = 0,
    poll = 1,
    get_mac = 2,
    get_serial = 3,
    get_cert = 4,
    get_key = 5,
    get_net = 6,
    get_mon = 7,
    get_firmware = 8,
    set_mac = 9,
    set_serial = 10,
    set_cert = 11,
    set_key = 12,
    set_net = 13,
    set_mon = 14,
    disconnect = 15,
    boot = 16,
};

// A result together with the reply text; the text is empty unless ok.
using SerialReply = std::pair<serialResponse, std::string>;

// The link to a running module over the programming cable: 115200 8N1, line
// commands answered by line replies. One object serves one connection.
//
// Thread-safety: every public operation may be called from any thread. Each
// exchange holds the link's semaphore from before its write until its reply
// wait ends, so the keep-alive poll of the link thread and a caller's request
// never interleave on the wire. Nothing is ever thrown to a caller.
class ovrel_serial {
public:
    using CloseCallback = std::function<void(serialResponse)>;

    static constexpr int baudrate = 115200;

    // Opens the port and starts the link thread, whose first exchange is the
    // connect handshake. `init` tells whether the port opened.
    ovrel_serial(std::string port, CloseCallback close_callback);
    ~ovrel_serial();  // closes the port and joins the link thread
    ovrel_serial(const ovrel_serial&) = delete;
    ovrel_serial& operator=(const ovrel_serial&) = delete;

    bool init = false;

    serialResponse send_connect();
    serialResponse send_poll();
    SerialReply get_firmware();
    SerialReply get_mac();
    SerialReply get_serial();
    SerialReply get_network_config();
    SerialReply get_monitor_config();
    SerialReply get_cert();
    SerialReply get_key();
    serialResponse send_network_config(const std::string& network_string);
    serialResponse send_monitor_config(const std::string& monitor_string);
    serialResponse send_mac(const std::string& mac);
    serialResponse send_serial(const std::string& serial);
    serialResponse send_cert(const std::string& cert);
    serialResponse send_key(const std::string& key);
    serialResponse send_boot();
    serialResponse send_disconnect();

    // Sends the disconnect command, closes the port, tells the close callback
    // ok (while holding the semaphore) and lets the link thread end. May be
    // called more than once and from any thread, the link thread included.
    void close_port();

    // Clears thread_alive and joins the link thread ("Cant join" when called
    // on the link thread itself).
    void stop_thread();

    bool is_open() const;
    const std::string& com_port() const { return com_port_; }

private:
    // The implementation is free to add members here.
    std::string com_port_;
    CloseCallback close_callback_;
};

}  // namespace ovrel
