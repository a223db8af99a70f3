#pragma once

#include "common/clock.h"
#include "common/serial_response.h"
#include "module_link/message_type.h"
#include "module_link/reply_classifier.h"
#include "platform/serial_port.h"
#include "platform/terminal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

namespace ovrel {

// How long the module link waits. The defaults are the module's own figures
// and the only ones the program uses; tests that only need "a silence" or "a
// deadline" hand in shorter ones so that they do not sit out seconds.
struct LinkTimings {
    // A read that finds nothing waiting blocks at most this long; a module
    // that stays silent for it has not answered.
    std::chrono::milliseconds read_timeout{2000};
    // An exchange with chatter but no accepted reply ends this long after its
    // write (checked after every read, so it may run over by one read).
    std::chrono::milliseconds reply_deadline{5000};
    // Keep-alive: the first poll this long after the handshake, each later one
    // this long after the previous poll exchange ended.
    std::chrono::milliseconds first_poll_after{10000};
    std::chrono::milliseconds poll_interval{5000};
};

// The link to a running module over the programming cable: 115200 8N1, line
// commands answered by line replies. One object serves one connection. The
// class and its operations keep the names the module's tools give them.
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
    // connect handshake. `init` tells whether the port opened. The reply
    // deadlines and the keep-alive schedule run on `clock`, which must
    // outlive the link; a read's time-out is the port's own, in real time.
    ovrel_serial(std::string port, CloseCallback close_callback, LinkTimings timings = {}, Clock& clock = real_clock());
    // Ends the link thread and joins it (waiting at most for the exchange in
    // progress), then closes the port. It neither talks to the module nor
    // calls the close callback: close_port() is the orderly end of a link.
    ~ovrel_serial();
    ovrel_serial(const ovrel_serial&) = delete;
    ovrel_serial& operator=(const ovrel_serial&) = delete;

    bool init = false;

    serialResponse send_connect();
    serialResponse send_poll();
    SerialReply get_firmware();
    SerialReply get_mac();
    SerialReply get_serial();
    // A reply that is not a settings string of the right number of fields is
    // a failed read (fail, empty text): nothing can be saved from it.
    SerialReply get_network_config();
    SerialReply get_monitor_config();
    SerialReply get_cert();
    SerialReply get_key();
    // The setters send their argument unchanged, except that an argument
    // holding a carriage return (which would end the command early), or a
    // settings string with the wrong number of fields, is refused with fail
    // and nothing is written.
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
    // called more than once and from any thread, the link thread included,
    // but not from the close callback itself (it runs under the semaphore). On
    // a link whose port never opened it does nothing and calls nobody.
    void close_port();

    // Clears thread_alive and joins the link thread ("Cant join" when called
    // on the link thread itself).
    void stop_thread();

    bool is_open() const;
    // True once a read found the port closed or broken under the link (a
    // pulled cable), as against a module that answers nothing. Any thread.
    bool port_failed() const;

    // True while the link thread is to keep running (thread_alive).
    bool thread_alive() const;

private:
    // One exchange: write `command`, wait for the reply of kind `expected`.
    // With `semaphore_held` the caller already holds serial_semaphore_ (the
    // handshake, whose permit the constructor took on the link thread's behalf).
    SerialReply exchange(const std::string& command, serialMessageType expected, bool semaphore_held = false);
    // A command with an argument; refused without writing when the argument
    // holds a carriage return, which would end the command early.
    serialResponse send_with_argument(char letter, const std::string& argument, serialMessageType expected);
    SerialReply parse_response(serialMessageType expected);
    static serialResponse refuse_field_count();

    void start_thread();
    void thread();
    void set_thread_alive(bool alive);

    std::string com_port_;
    CloseCallback close_callback_;
    const LinkTimings timings_;
    Clock& clock_;
    TerminalSetup settings_;
    // Keeps a CR that ended one read until the next read: a reply's CR LF may
    // be split between two reads. Used only while holding serial_semaphore_.
    NewlineTranslator newlines_{settings_.newline};
    // What has been received but not yet taken as a reply: the bytes after a
    // reply's line end, and whether an LF may still come to end a line that
    // ended at a CR. Kept from one exchange to the next; used only while
    // holding serial_semaphore_.
    ReplyLines reply_lines_;

    // The open port. Used only while holding serial_semaphore_; port_open_
    // mirrors its state for is_open() on other threads.
    std::unique_ptr<platform::SerialPort> ser_;
    std::atomic<bool> port_open_{false};
    std::atomic<bool> port_failed_{false};

    // One permit, held for the whole of each exchange and while closing.
    std::binary_semaphore serial_semaphore_{1};

    // thread_alive: guarded by alive_mutex_. Clearing it also requests
    // alive_stop_, which ends the link thread's wait between polls at once.
    mutable std::mutex alive_mutex_;
    bool thread_alive_ = false;
    std::stop_source alive_stop_;

    std::mutex thread_handle_mutex_;  // guards serial_thread_ (join, detach)
    std::thread serial_thread_;
    std::atomic<std::thread::id> link_thread_id_{};
};

}  // namespace ovrel
