#pragma once

// The module's boot loader, played on the device side of a pseudo-terminal.
// It answers the host as a loader of a chosen version and build, checks every
// frame the host sends (speed of the line at that moment, check bytes,
// escaping, order), unscrambles the image frames and compares what arrived,
// with the checksum record, against what the image file says must be sent.
// Faults can be switched on to try the host's error paths.
//
// Its expectations are worked out here from the byte rules of the protocol,
// with its own check and checksum routines, and deliberately not with the
// host's encoding code, so that a fault in that code shows up as a mismatch
// instead of being copied.

#include "tools/pty/pty_device.h"
#include "tools/virtual_loader/usb_adapter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ovrel::tools {

using LoaderBytes = std::vector<std::uint8_t>;

struct VirtualLoaderConfig {
    // What the loader reports in its connect reply: 0xB4 (1.80), 0xB5 (1.81),
    // 0xB6 (1.82), 0 (a 1.81 without version), or anything else.
    std::uint8_t version_byte = 0xB6;
    std::uint16_t build = 0;

    // The image file the host is expected to transfer; empty: the frames are
    // collected but not compared.
    std::string image_path;

    // Every byte takes 10 bit times at the host's speed, both ways.
    bool wire_emulation = false;
    // The host's end of the cable is a USB serial adapter that holds short
    // replies for its latency timer (off by default: a plain line).
    UsbAdapter adapter;

    // Faults.
    bool silent = false;                     // never answers
    LoaderBytes noise_before_connect_reply;  // written right before the connect reply
    // 0D 0A inside the connect and EOT replies and as their check bytes (data
    // that happens to hold them; the lengths count them as two bytes).
    bool crlf_in_replies = false;
    bool bad_eot_reply = false;            // the EOT reply starts with NAK instead of ESC
    int refuse_update_starts = 0;          // refuses that many update-start tries; -1: every one
    std::optional<std::size_t> nak_frame;  // NAK instead of ACK for image frame n (from 0; n = N is the record)
    std::optional<std::size_t> pull_cable_at_frame;  // closes the device when image frame n arrives
    bool split_replies = false;                      // every reply written one byte at a time
    std::chrono::milliseconds split_pause{2};

    // serve() gives up after this long without a byte from the host.
    std::chrono::milliseconds idle_limit{8000};

    // Receives one line per frame in each direction (hex), when set. Called on
    // the serving thread.
    std::function<void(const std::string&)> log;
};

struct VirtualLoaderReport {
    // What the host sent, and at which speed of the line.
    std::vector<int> connect_speeds;       // one entry per connect frame
    std::vector<int> eot_speeds;           // one entry per EOT frame
    std::vector<int> poll_speeds;          // one entry per poll frame
    std::vector<int> update_start_speeds;  // one entry per update-start frame
    int rounds = 0;                        // handshakes answered
    int transfer_speed = 0;                // speed the accepted update start came at; 0 if none
    std::vector<LoaderBytes> data_frames;  // unscrambled payloads of the image frames, in order
    std::optional<LoaderBytes> record;     // the unscrambled checksum record
    std::size_t frames_after_nak = 0;      // image frames that still came after a NAK
    bool end_marker = false;               // 10 04 FF arrived
    bool cable_pulled = false;
    bool idle_end = false;  // ended for lack of traffic

    // Faults in what the host sent.
    std::vector<std::string> speed_violations;
    std::vector<std::string> check_errors;     // wrong check bytes or escaping
    std::vector<std::string> protocol_errors;  // a frame or byte out of place

    // The comparison with the image file (when one was given).
    bool image_given = false;
    std::vector<LoaderBytes> expected_frames;  // payloads the host must send, as on the wire (unscrambled)
    LoaderBytes expected_record;
    LoaderBytes expected_image;  // the firmware bytes that reach the module, in order
    LoaderBytes rebuilt_image;   // those bytes as rebuilt from the frames and the record's base word

    bool frames_match() const { return data_frames == expected_frames; }
    bool record_matches() const { return record && *record == expected_record; }
    bool clean() const { return speed_violations.empty() && check_errors.empty() && protocol_errors.empty(); }
    // A transfer that reached the module whole and in order.
    bool transfer_ok() const {
        return image_given && clean() && frames_match() && record_matches() && rebuilt_image == expected_image &&
               end_marker;
    }
    // Everything above in a few lines, for a test's failure message.
    std::string summary() const;
};

class VirtualLoader {
public:
    explicit VirtualLoader(VirtualLoaderConfig config);

    // Plays the loader on `device` until the end marker arrives, a fault ends
    // the session (cable pulled), the device closes, the host stays silent for
    // the idle limit, or request_stop() is called (what is already on its way
    // is still read). Call it once per object. The device's wire emulation
    // follows the configuration while serving and is put back afterwards.
    VirtualLoaderReport serve(PtyDevice& device);

    // Any thread.
    void request_stop() { stop_ = true; }

    // The speed a loader of this version and build must be updated at.
    static int expected_speed(std::uint8_t version_byte, std::uint16_t build);

    // Independent references used for the checks: CRC-16/X-25 (complemented,
    // as appended) and CRC-16/XMODEM, bit by bit.
    static std::uint16_t x25(const std::uint8_t* data, std::size_t size);
    static std::uint16_t xmodem(const std::uint8_t* data, std::size_t size);

private:
    VirtualLoaderConfig config_;
    std::atomic<bool> stop_{false};
};

}  // namespace ovrel::tools
