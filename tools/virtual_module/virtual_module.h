#pragma once

#include "tools/pty/pty_device.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ovrel::tools {

// What the module holds; strings without line ends.
struct ModuleContents {
    std::string firmware = "QV-2.4.1";
    std::string mac = "00:1A:2B:3C:4D:5E";
    std::string serial = "QV24000123";
    std::string network = "true,192.168.1.100,255.255.255.0,192.168.1.1,192.168.1.254,8.8.8.8,8.8.4.4,";
    std::string monitoring = "false,0000,801,802,1,0.0.0.0,0.0.0.0,,,3000,3001,24,0,,,";
    std::string cert = "CERT-PLACEHOLDER";
    std::string key = "KEY-PLACEHOLDER";
};

// One place of a settings string that the module stores otherwise than it
// was sent, as a firmware that rewrites a value it does not like would.
struct StoredOther {
    char command = 0;       // 'd' the network string, 'e' the monitoring string; 0: off
    std::size_t place = 0;  // the comma-ended field, 0 the flag
    std::string value;      // kept there instead of what came
};

// `stored` with its comma-ended field `place` replaced by `value`; a string
// that has no such field stays as it is.
std::string with_field_replaced(const std::string& stored, std::size_t place, const std::string& value);

struct ModuleFaults {
    bool silent = false;          // answers nothing at all
    bool split_line_end = false;  // CR and LF of each reply in two writes, split_pause apart
    std::chrono::milliseconds split_pause{250};
    // Each reply (line and CR LF) in two writes, split_pause apart, the first
    // this many bytes long (beyond the reply: not split); 0: off.
    std::size_t split_at = 0;
    bool stale_poll = false;  // a "POLL" line, written and left 150 ms alone, before every reply
    // A stale "POLL" line and the first this many bytes of each reply in one
    // write, the rest split_pause later; 0: off.
    std::size_t glued_stale_poll = 0;
    bool wrong_token = false;                  // "CONNOK" to every data request
    bool refuse_settings = false;              // "ERR" instead of "SETOK" to -d and -e; nothing stored
    bool mute_firmware = false;                // handshakes, but never answers -r
    bool ignore_polls = false;                 // never answers -q
    int failing_mac_reads = 0;                 // this many -j requests fail; counts down
    bool failing_mac_reads_silent = false;     // a failing -j gets no answer (else "CONNOK")
    std::chrono::milliseconds reply_delay{0};  // pause before every reply
    bool drop_line_end = false;                // replies lose their CR LF (a glitch on the line)
    // A wedged USB adapter: takes no more bytes from the host (its buffers
    // fill up and stay full) and answers nothing, until switched off again.
    bool stop_taking_bytes = false;
    // Switches stop_taking_bytes on once this many commands have been
    // answered (the keep-alive polls not counted, so the moment does not
    // depend on timing): the host's next write meets full buffers. Once; -1:
    // never.
    int wedge_after_exchanges = -1;
    std::chrono::milliseconds babble_interval{0};  // unasked "POLL" lines this often (0: none)
    // Pulls the cable when a command arrives after this many exchanges (the
    // keep-alive polls not counted, so the moment does not depend on timing);
    // the command is left unanswered. Once; -1: never.
    int pull_after_exchanges = -1;
    // After any pulled cable (this one, the boot loader's, pull_cable()), plugs
    // it back in this long after, on a fresh pseudo-terminal (a new port
    // path, as a USB adapter plugged back may get); negative: never.
    std::chrono::milliseconds replug_after{-1};
    // This many MAC writes (-k) are refused with "ERR", nothing stored;
    // counts down.
    int refused_mac_writes = 0;
    // The cable moved to another module: once this many commands have been
    // answered (the keep-alive polls not counted), the module answers to the
    // serial number `moved_to_serial`. Once; -1: never.
    int move_cable_after_exchanges = -1;
    std::string moved_to_serial{};
    // Answers SETOK, but keeps another value in one place of the string.
    StoredOther store_other{};
};

// A stand-in for the IP module at the far end of the programming cable. It owns
// the device side of a pseudo-terminal; the host opens port_path() with the
// real serial port code. Its own thread answers the command protocol: a
// hyphen, a letter, an optional space and argument, and a CR; every reply is a
// line ending in CR LF.
//
//   -a  "CONNOK" ("OK" when already connected)   -q  "POLL"
//   -p  "OK" (ends the session)                   -m  "BOOT", then the boot hook
//   -r -j -i -h -g -n -o  firmware version, MAC, serial number, network string,
//                         monitoring string, certificate, key (data lines)
//   -d -e  store the network / monitoring string, "SETOK"
//   -k -s -b -c  store MAC / serial / certificate / key: "MACOK" "SEROK" "CERTOK" "KEYOK"
//   anything else  "ERR"
//
// Everything it receives and sends is kept in a transcript with the time it
// happened, readable as hex. Faults can be switched at any time.
//
// Thread-safety: every public member may be called from any thread.
class VirtualModule {
public:
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<std::uint8_t>;

    using Contents = ModuleContents;
    using Faults = ModuleFaults;

    enum class Direction { to_module, from_module };
    struct Traffic {
        Clock::time_point at;
        Direction direction;
        Bytes bytes;
    };
    struct Command {
        Clock::time_point at;  // when its CR arrived
        std::string text;      // without the CR
    };

    // With wire emulation every byte takes its 10 bit times at the host's speed.
    explicit VirtualModule(Contents contents = Contents(), bool wire_emulation = false);
    ~VirtualModule();
    VirtualModule(const VirtualModule&) = delete;
    VirtualModule& operator=(const VirtualModule&) = delete;

    // The host's end of the cable; empty when the pseudo-terminal could not be
    // made. Changes when the cable is plugged back in.
    std::string port_path() const;
    // Also kept when the cable is plugged back in.
    bool add_symlink(const std::string& link);

    Contents contents() const;
    void set_contents(const Contents& contents);
    Faults faults() const;
    void set_faults(const Faults& faults);
    bool connected() const;  // between a handshake and a disconnect or boot

    // Called on the module's thread after it answered "-m" with "BOOT": the
    // hook may speak the boot loader's protocol on the device (and may close it
    // to pull the cable). When it returns the module is back in command mode.
    void set_on_boot(std::function<void(PtyDevice&)> hook);

    // Pulls the cable: closes the pseudo-terminal, so the host's reads and
    // writes fail from then on. Returns once done (after the reply or boot hook
    // in progress, if any).
    void pull_cable();

    // Called on the module's thread with the new port path each time the
    // cable has been plugged back in (see ModuleFaults::replug_after).
    void set_on_replug(std::function<void(const std::string&)> hook);

    std::vector<Traffic> transcript() const;
    // One line per write or read: seconds since start, direction, hex bytes.
    std::string transcript_text() const;
    std::vector<Command> commands() const;
    // Waits until at least `count` commands have arrived in all.
    bool wait_for_commands(std::size_t count, std::chrono::milliseconds within) const;
    Clock::time_point started() const { return started_; }

    // Every transcript line is also handed to `printer` as it happens (for the
    // command-line tool); none by default.
    void set_traffic_printer(std::function<void(const std::string&)> printer);

    // "2D 72 20 0D"
    static std::string hex(std::span<const std::uint8_t> bytes);
    static std::string hex(std::string_view text) {
        return hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

private:
    void run();
    void handle(std::string command);
    void answer_data(const std::string& text, const Faults& faults);
    void reply(const std::string& line, const Faults& faults);
    void reply_after_glued_poll(const std::string& line, const Faults& faults);
    void send(const std::string& bytes);
    void record(Direction direction, Bytes bytes);
    std::string line_of(const Traffic& traffic) const;
    // Waits `duration` unless the module is being stopped; false when stopping.
    bool pause(std::chrono::milliseconds duration);

    // A fresh device for a cable plugged back in. Called with mutex_ held.
    void replug_locked();
    // Whether the cable is to be pulled as the next command arrives (once).
    bool pull_now();
    // Whether this MAC write is one of the refused ones (counts them down).
    bool refuse_mac_now();
    // Takes the identity of the module the cable is moved to, when it is
    // time (once). Called with mutex_ held, after each answered command.
    void move_cable_if_due_locked();
    std::function<void(const std::string&)> printer_of() const;

    const Clock::time_point started_ = Clock::now();
    // Used by the module's thread only (and the boot hook on it); replaced,
    // under mutex_, only by that thread.
    std::unique_ptr<PtyDevice> device_;
    const bool wire_emulation_;

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;
    Contents contents_;
    Faults faults_;
    bool connected_ = false;
    std::function<void(PtyDevice&)> on_boot_;
    std::function<void(const std::string&)> on_replug_;
    std::vector<std::string> links_;
    int exchanges_ = 0;  // commands answered, keep-alive polls not counted
    int pulls_ = 0;      // cables pulled so far
    std::function<void(const std::string&)> printer_;
    std::vector<Traffic> transcript_;
    std::vector<Command> commands_;
    bool pull_requested_ = false;
    bool cable_pulled_ = false;
    bool stop_ = false;

    std::thread thread_;  // started last, joined by the destructor
};

}  // namespace ovrel::tools
