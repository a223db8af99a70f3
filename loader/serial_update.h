#pragma once

#include "common/bytes.h"
#include "common/serial_response.h"
#include "common/clock.h"
#include "loader/frames.h"
#include "loader/replies.h"
#include "platform/serial_port.h"
#include "platform/terminal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ovrel {

// The loader run's names (updateStates, crcBlock, CRC, blockCount, baseWord,
// update_crc, which writes the end marker) are kept as the module's loader
// tools know them.
//
// The state of a loader run. `idle` is never entered by a run.
enum class updateStates : int {
    idle = 0,
    connect = 1,        // handshake at 9600 baud
    eot = 2,            // EOT frame after the handshake
    updateRequest = 3,  // update start at the transfer speed
    update = 4,         // image transfer
    timeout = 5,        // ends the run with timeout
    error = 6,          // ends the run with fail
};

// How long a loader run waits, and how often it tries. The defaults are the
// loader's own figures and the only ones the program uses; tests that meet a
// silent loader hand in shorter waits so that they do not sit out seconds.
struct LoaderTimings {
    // A read that finds nothing waiting blocks at most this long (the port's
    // own time-out, so always in real time).
    std::chrono::milliseconds read_timeout{2000};
    // Each reply wait ends with timeout once this much has passed since its
    // frame was written (checked before every read, so it may run over by
    // one read; the handshake reads once more after it).
    std::chrono::milliseconds reply_deadline{1000};
    // Connect frames of one handshake, and update starts of one round.
    int tries = 3;
    // Handshake, EOT and refused update start repeat at most this often, so a
    // loader that answers everything but the update start cannot keep a run
    // (which closing the window does not stop) going for ever.
    int update_start_rounds = 3;
    // Between the poll that wakes a 1.81 loader and its update start.
    std::chrono::milliseconds wake_pause{100};
};

// One firmware update through the module's boot loader: handshake at 9600
// baud, version and speed choice, update start, the image in scrambled DLE
// frames, the checksum record and the end marker, on a thread of its own.
//
// The image comes in as bytes and is held by the run: what was verified is
// what is sent, whatever happens meanwhile to any file of that name.
// `filename` only labels the run in its completion callback.
//
// Outcomes, through the completion callback (file name, result), exactly once
// per object:
//   port_in_use  the port did not open; called from inside the constructor,
//                and update() then starts nothing;
//   ok           every block and the checksum record were acknowledged and the
//                end marker written; get_percent() is 100 from then on;
//   timeout      no connect reply in 3 tries, or no reply to the EOT frame;
//   fail         everything else: a wrong EOT reply, a block or the record not
//                acknowledged, an image with nothing to send, a loader that refuses the update start in 3 rounds of
//                handshake and start, or a port that broke (cable pulled).
// Except for port_in_use the port is closed before the callback, so the
// callback may reopen it. A run stopped with stop_thread() before it reached an
// outcome reports nothing.
//
// Threads and ownership: the caller owns the object and with it the loader
// thread. The constructor and update() run on the caller's thread; everything
// else of the run, the percentage callback and the completion callback (but
// for port_in_use) on the loader thread. get_percent() may be called from any
// thread. A transfer cannot be interrupted: keep the object alive until the
// run has ended, either by holding it and calling wait(), or by destroying it,
// which waits for the end of the run (bounded: every reply wait has a deadline
// and the run as a whole is bounded). The completion callback may destroy the
// object (for instance by dropping the last shared_ptr to it): on the loader
// thread the destructor does not wait for itself, and the thread touches
// nothing of the object after the callback. Do not destroy the object on a
// thread that the completion callback is waiting for.
class serial_updater {
public:
    using CompleteCallback = std::function<void(const std::string& file, serialResponse status)>;
    using PercentageCallback = std::function<void(int percentage)>;

    static constexpr int baudrate = 115200;  // the port opens at this speed
    static constexpr int handshake_baudrate = 9600;

    // Opens `com_port` at 115200 8N1 with the read time-out of `timings` (2
    // seconds); on failure calls complete_callback(filename, port_in_use)
    // before returning. `image` is what the run sends; `filename` only names
    // it in the completion callback. `clear_crp` is recorded only. The reply
    // deadlines and the one pause of the protocol (before a 1.81 loader's
    // update start) run on `clock`, which must outlive the object.
    serial_updater(std::string com_port, std::string filename, Bytes image, bool clear_crp,
                   CompleteCallback complete_callback, PercentageCallback percentage_callback,
                   LoaderTimings timings = {}, Clock& clock = real_clock());
    ~serial_updater();
    serial_updater(const serial_updater&) = delete;
    serial_updater& operator=(const serial_updater&) = delete;

    // True when the port opened. Set by the constructor only.
    bool init = false;

    // Starts the run on the loader thread and returns at once. Does nothing
    // when the port did not open or a run was already started.
    void update();

    // Progress of the transfer, 0 to 100. Any thread.
    int get_percent() const { return percent.load(); }

    // Blocks until the run has ended and its completion callback returned.
    // Returns at once when no run was started, or on the loader thread.
    void wait();

    // Asks the run to end at the start of its next pass and waits for it
    // (unless called on the loader thread). A transfer in progress goes on to
    // its end first.
    void stop_thread();

private:
    void start_thread();
    void thread();
    std::optional<serialResponse> pass();
    bool on_loader_thread() const;

    // Protocol steps; loader thread only.
    serialResponse send_connect();
    serialResponse send_eot();
    serialResponse send_update_start();
    serialResponse send_poll();
    serialResponse send_block();
    serialResponse update_crc();  // writes the end marker
    serialResponse parse_variable_response();
    serialResponse parse_connected_response();
    serialResponse await(loader::ReplyParser& parser);
    bool write(const loader::Bytes& frame);
    bool set_speed(int baud);
    void port_failed();
    void close_port();

    std::thread serial_thread;
    std::atomic<bool> thread_alive{false};
    std::mutex join_mutex_;  // guards joining and detaching serial_thread
    bool started_ = false;   // update() has been called once (caller's thread)

    updateStates state = updateStates::connect;
    const std::string filename_;
    const Bytes image_;
    const std::string com_port_;
    loader::LoaderInfo info;  // boot_version, boot_speed, boot_build
    int refused_rounds_ = 0;
    bool port_lost_ = false;

    // Transfer state: one object carries one transfer.
    bool crcBlock = false;
    std::uint16_t CRC = 0;
    std::uint64_t blockCount = 0;
    loader::BaseWord baseWord{};

    // Recorded as the loader tools have it; no step of a run reads it.
    [[maybe_unused]] const bool clear_crp;
    std::atomic<int> percent{0};
    const CompleteCallback complete_callback;
    const PercentageCallback percentage_callback;
    const LoaderTimings timings_;
    Clock& clock_;
    std::unique_ptr<platform::SerialPort> ser;
};

}  // namespace ovrel
