/*
 * Plays a module's boot loader on a PtyDevice: it takes the host's frames, judges them and answers
 * them. VirtualLoader::serve() makes one Session for each call, whose run() picks a handler by the
 * first byte of each frame; the handlers move phase_ from the handshake to the transfer. Many
 * deviations are only noted in the report and the frame is still handled, so that one run can show
 * several. Given an image file, expect() works out beforehand which frames should come, and
 * rebuild() puts together at the end what the module would hold.
 */
#include "tools/virtual_loader/virtual_loader.h"

#include "ovrel/build_settings.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <thread>

namespace ovrel::tools {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t NAK = 0x15;
constexpr std::uint64_t skipped = 32768;
// Firmware bytes covered by one image frame, counted before dropping, scrambling and the doubling
// of DLE.
constexpr std::uint64_t block = 256;

// How each loader generation starts an update.
enum class Style { v180, v181, v182 };

// 0x00 follows the course of a 1.81, but expected_speed() gives it a first speed of its own.
Style style_of(std::uint8_t version_byte) {
    switch (version_byte) {
    case 0xB5:
    case 0x00: return Style::v181;
    case 0xB6: return Style::v182;
    default: return Style::v180;  // 1.80, and what a host makes of an unknown version
    }
}

std::string hex(const LoaderBytes& bytes, std::size_t limit = 40) {
    std::string out;
    // Two digits, a space and the closing zero.
    char cell[4];
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
        out += cell;
    }
    if (bytes.size() > limit) {
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    } else if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

// The check goes out low byte first: a check of 0x0A0D is sent as 0D 0A, the value
// with_crlf_check() searches for. The frame is taken by value, so the caller's copy keeps its
// length.
LoaderBytes with_x25(LoaderBytes frame) {
    const std::uint16_t check = VirtualLoader::x25(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(check & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(check >> 8));
    return frame;
}

// The frame with its check, two bytes at `free_at` chosen so that the check
// bytes come out 0D 0A.
LoaderBytes with_crlf_check(LoaderBytes frame, std::size_t free_at) {
    // Tries up to 65536 values, each with a check over the whole frame, which is cheap for these
    // short replies. The two bytes at `free_at` must already be in the frame, and their old values
    // are lost.
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        frame[free_at] = static_cast<std::uint8_t>(value & 0xFF);
        frame[free_at + 1] = static_cast<std::uint8_t>(value >> 8);
        if (VirtualLoader::x25(frame.data(), frame.size()) == 0x0A0D) return with_x25(frame);
    }
    return with_x25(frame);  // not reached: two free bytes reach every check
}

// What the image file says must reach the module. Written from the rules as
// offsets into the firmware part (the file after its first 32 KiB): every
// byte is sent except the last block's last two, but that block's first byte
// is always sent, and offsets 4 to 7 always travel, as FF, their values in
// the checksum record.
struct Expectation {
    // Frames as they should look after unscrambling, with FF at offsets 4 to 7. `image` has the
    // real values there and is otherwise the same bytes in the same order, so it is as long as all
    // frames together.
    std::vector<LoaderBytes> frames;
    LoaderBytes record;
    LoaderBytes image;
    std::vector<std::size_t> base_word_positions;  // where offsets 4..7 sit in the sent stream
};

// False only when the file cannot be read. A file of 32 KiB or less is accepted and gives no
// frames and an empty record.
bool expect(const std::string& path, Expectation& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    const LoaderBytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return false;
    }
    const std::uint64_t firmware = file.size() > skipped ? file.size() - skipped : 0;
    auto at = [&](std::uint64_t k) { return file[skipped + k]; };
    // Subtracting 1 first keeps a full last block from being followed by an empty one: 600 bytes
    // give 512, and 512 bytes give 256, not 512.
    const std::uint64_t last_start = firmware == 0 ? 0 : (firmware - 1) / block * block;
    auto held = [](std::uint64_t k) { return k >= 4 && k <= 7; };
    // Dropping only ever touches the last block, and never its first byte.
    auto sent = [&](std::uint64_t k) { return k < last_start || k + 2 < firmware || k == last_start || held(k); };

    LoaderBytes stream;
    for (std::uint64_t start = 0; start < firmware; start += block) {
        LoaderBytes frame;
        for (std::uint64_t k = start; k < std::min(start + block, firmware); ++k) {
            // Of 600 firmware bytes, offsets 598 and 599 are dropped. Of 513, the last block is
            // the single byte at 512, which stays because it is the block's first.
            if (!sent(k)) {
                continue;
            }
            if (held(k)) {
                // `stream` holds the earlier blocks only, so the bytes gathered in this frame are
                // added to get the place in the whole stream.
                out.base_word_positions.push_back(stream.size() + frame.size());
            }
            frame.push_back(held(k) ? 0xFF : at(k));
            out.image.push_back(at(k));
        }
        stream.insert(stream.end(), frame.begin(), frame.end());
        out.frames.push_back(std::move(frame));
    }
    if (firmware > 0) {
        // The checksum runs over the bytes as sent, with FF at the held offsets, but before
        // scrambling and DLE doubling.
        const std::uint16_t crc = VirtualLoader::xmodem(stream.data(), stream.size());
        out.record = {
            'C', 'R', 'C', '1', '6', ':', static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
        for (std::uint64_t k = 4; k < 8; ++k) {
            // Firmware shorter than eight bytes has no value for some of these offsets; the record
            // keeps its 16 bytes with zeros instead. The four values sit at positions 8 to 11,
            // where rebuild() reads them.
            out.record.push_back(k < firmware ? at(k) : 0);
        }
        out.record.insert(out.record.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    }
    return true;
}

// The state of one update attempt, from the first byte to the end marker, a pulled cable, a stop
// request, the idle limit or a failed read. It keeps references only, so device, configuration,
// stop flag and report must outlive it.
class Session {
public:
    Session(PtyDevice& device, const VirtualLoaderConfig& config, const std::atomic<bool>& stop,
            VirtualLoaderReport& report)
        : device_(device), config_(config), stop_(stop), report_(report) {}

    void run() {
        if (!config_.image_path.empty()) {
            if (expect(config_.image_path, expectation_)) {
                report_.image_given = true;
                report_.expected_frames = expectation_.frames;
                report_.expected_record = expectation_.record;
                report_.expected_image = expectation_.image;
            } else {
                report_.protocol_errors.push_back("cannot read the image file " + config_.image_path);
            }
        }
        device_.set_wire_emulation(config_.wire_emulation);
        // Idle time counts from here, so the time spent reading the image file is not held against
        // the host.
        last_traffic_ = Clock::now();
        std::uint8_t byte;
        while (!done_ && next(byte)) {
            if (byte == ESC) {
                esc_frame();
            } else if (byte == DLE) {
                dle_frame();
            } else if (report_.connect_speeds.empty()) {
                // Left over from the command protocol while the module
                // restarted into its loader (the host's disconnect, a
                // keep-alive poll): a loader has not started listening yet.
                log("host> " + hex({byte}) + " (before the handshake, ignored)");
            } else {
                error("unexpected byte " + hex({byte}) + " between frames");
            }
        }
        rebuild();
    }

private:
    // A connect frame leads to eot, an EOT frame to update_start, an accepted update start to
    // transfer. A further connect frame goes back to eot from wherever the session stands.
    enum class Phase { handshake, eot, update_start, transfer };

    // Hands out buffered bytes and refills the buffer when it is used up. False means the session
    // is over, and a handler in the middle of a frame then returns without reporting the partial
    // frame.
    bool next(std::uint8_t& byte) {
        while (pos_ >= buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
            if (!device_.is_open() || !device_.read(buffer_, 50ms)) {
                return false;
            }
            const auto now = Clock::now();
            if (!buffer_.empty()) {
                last_traffic_ = now;
                continue;
            }
            // The stop flag is looked at only after a read of 50 ms found nothing, so bytes
            // already sent by the host are still handled.
            if (stop_) {
                return false;  // nothing more on its way
            }
            if (now - last_traffic_ > config_.idle_limit) {
                report_.idle_end = true;
                return false;
            }
        }
        byte = buffer_[pos_++];
        return true;
    }

    // On false, `into` keeps the bytes read before the end.
    bool next_n(LoaderBytes& into, std::size_t count) {
        std::uint8_t byte;
        for (std::size_t i = 0; i < count; ++i) {
            if (!next(byte)) {
                return false;
            }
            into.push_back(byte);
        }
        return true;
    }

    void log(const std::string& line) {
        if (config_.log) {
            config_.log(line);
        }
    }

    // Only notes the fault: each caller decides whether to drop the frame or to go on and answer
    // it.
    void error(const std::string& what) {
        log("loader! " + what);
        report_.protocol_errors.push_back(what);
    }

    // Wrong speeds get a list of their own, apart from protocol errors, and do not stop the frame
    // from being handled.
    void expect_speed(const std::string& what, int expected, int actual) {
        if (expected != actual) {
            const std::string text =
                what + " at " + std::to_string(actual) + " baud, expected " + std::to_string(expected);
            log("loader! " + text);
            report_.speed_violations.push_back(text);
        }
    }

    void reply(const LoaderBytes& bytes) {
        if (config_.log) {
            log("loader> " + hex(bytes));
        }
        // The adapter comes first because through_adapter() works the split pauses into its
        // arrival times itself; the byte-by-byte loop below serves only the case without an
        // adapter.
        if (config_.adapter.on()) {
            through_adapter(bytes);
            return;
        }
        if (!config_.split_replies) {
            device_.write(bytes);
            return;
        }
        for (const std::uint8_t byte : bytes) {
            device_.write(LoaderBytes{byte});
            std::this_thread::sleep_for(config_.split_pause);
        }
    }

    // The reply crosses the wire into the adapter, which passes it to the host
    // in its own time; the wire is timed here, so the device writes unpaced.
    void through_adapter(const LoaderBytes& bytes) {
        using std::chrono::nanoseconds;
        if (bytes.empty()) {
            return;
        }
        const int baud = device_.host_baudrate();
        // Ten bit times a byte, 86805 ns at 115200 baud. Without wire emulation, or at an unknown
        // speed, it is 0 and only the split pauses spread the bytes.
        const nanoseconds byte_time{config_.wire_emulation && baud > 0 ? 10'000'000'000LL / baud : 0};
        const nanoseconds gap = config_.split_replies ? nanoseconds(config_.split_pause) : nanoseconds(0);
        std::vector<nanoseconds> arrivals;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Byte i is complete after i + 1 byte times and i pauses: at 9600 baud with a 2 ms
            // pause, the third byte arrives after about 3.12 + 4 = 7.12 ms.
            arrivals.push_back(static_cast<long long>(i + 1) * byte_time + static_cast<long long>(i) * gap);
        }
        // A reply made while the previous one is still crossing waits for the wire to be free.
        const Clock::time_point start = std::max(Clock::now(), adapter_wire_free_);
        adapter_wire_free_ = start + arrivals.back();
        // Measured from the adapter's last packet: its timer has run out every
        // latency period since, each time sending status bytes alone.
        const Clock::time_point origin = adapter_timer_start_;
        for (auto& at : arrivals) {
            // adapter_deliveries() wants times measured from a packet the chip sent, so the
            // arrivals are moved from the start of this reply to that origin.
            at += start - origin;
        }
        const bool emulation = device_.wire_emulation();
        // With pacing left on, write() would wait out the wire time a second time.
        device_.set_wire_emulation(false);
        std::size_t sent = 0;
        for (const AdapterDelivery& delivery : adapter_deliveries(config_.adapter, arrivals)) {
            wait_precisely_until(origin + delivery.at);
            device_.write(std::span(bytes).subspan(sent, delivery.bytes));
            sent += delivery.bytes;
            // The next reply counts its ticks from the last delivery, so the timer's rhythm
            // carries over from one reply to the next.
            adapter_timer_start_ = origin + delivery.at;
        }
        device_.set_wire_emulation(emulation);
    }

    // Speed of update-start try `n` (from 1) in a round: a 1.81 is retried at
    // 115200 whatever its build said.
    int start_speed(int n) const {
        // For version byte 0xB5 and build 370, try 1 is expected at 57600 and every later try of
        // the round at 115200.
        const int detected = VirtualLoader::expected_speed(config_.version_byte, config_.build);
        return style_of(config_.version_byte) == Style::v181 && n >= 2 ? 115200 : detected;
    }

    // A negative setting refuses every time; otherwise that many tries are refused. The count runs
    // over the whole session, as a new connect frame does not reset it.
    bool refuse() {
        if (config_.refuse_update_starts < 0) {
            return true;
        }
        if (refused_ < config_.refuse_update_starts) {
            ++refused_;
            return true;
        }
        return false;
    }

    void esc_frame() {
        LoaderBytes raw{ESC};
        if (!next_n(raw, 2)) {
            return;
        }
        // The length counts from the ESC to the end of the data, without the two check bytes. It
        // must be at least 4 for the command at raw[3] to exist.
        const std::size_t length = raw[2];
        if (raw[1] != 0x6A || length < 4) {
            error("malformed ESC frame " + hex(raw));
            return;
        }
        // Three of length + 2 bytes are already here, which leaves length - 1. An EOT frame of
        // length 4 thus has three to come: the command and the check.
        if (!next_n(raw, length - 1)) {
            return;
        }
        const int speed = device_.host_baudrate();
        // The connect frame carries the build's parameter block, which is
        // kept out of logs.
        log("host> " + (raw[3] == 0x49 ? hex(LoaderBytes(raw.begin(), raw.begin() + 4)) + " (connect)" : hex(raw)) +
            " at " + std::to_string(speed));
        const std::uint16_t check = static_cast<std::uint16_t>(raw[length] | raw[length + 1] << 8);
        // A wrong check is noted, yet the frame is still acted on, so the session can show what
        // follows.
        if (check != VirtualLoader::x25(raw.data(), length)) {
            report_.check_errors.push_back("ESC frame, command " + hex({raw[3]}) + ": wrong check");
        }
        const LoaderBytes data(raw.begin() + 4, raw.begin() + static_cast<std::ptrdiff_t>(length));
        if (raw[3] == 0x49) {
            on_connect(data, speed);
        } else if (raw[3] == 0x4A && data.empty()) {
            on_eot(speed);
        } else {
            error("unknown ESC frame " + hex(raw));
        }
    }

    void on_connect(const LoaderBytes& data, int speed) {
        report_.connect_speeds.push_back(speed);
        expect_speed("connect frame", 9600, speed);
        const auto& block_setting = build_settings::loader_connect_block;
        // The form with four iterators compares the lengths too, so a block cut short or too long
        // also counts as wrong.
        if (!std::equal(data.begin(), data.end(), block_setting.begin(), block_setting.end())) {
            error("connect frame with a wrong parameter block");
        }
        if (phase_ == Phase::transfer) {
            error("connect frame during the transfer");
        }
        // A silent loader has noted the frame and its speed by now, but it neither answers nor
        // starts a round.
        if (config_.silent) {
            return;
        }
        phase_ = Phase::eot;
        // Each round expects its speeds from the first try again. Refusals, the frame count and
        // the frames already received carry on.
        start_try_ = 0;
        ++report_.rounds;
        if (!config_.noise_before_connect_reply.empty()) {
            reply(config_.noise_before_connect_reply);
        }
        // 16 is the length without the check: five bytes here, nine of filler and two of build
        // number.
        LoaderBytes answer{ESC, 0xA6, 16, 0x49, config_.version_byte};
        // Both fillers have nine bytes, which keeps the build at offsets 14 and 15.
        // with_crlf_check() overwrites offsets 10 and 11, clear of the 0D 0A at 6 and 7.
        const LoaderBytes filler = config_.crlf_in_replies ? LoaderBytes{'O', 0x0D, 0x0A, 'E', 'L', '-', 'B', 'L', 0x01}
                                                           : LoaderBytes{'O', 'V', 'R', 'E', 'L', '-', 'B', 'L', 0x01};
        answer.insert(answer.end(), filler.begin(), filler.end());
        answer.push_back(static_cast<std::uint8_t>(config_.build & 0xFF));
        answer.push_back(static_cast<std::uint8_t>(config_.build >> 8));
        // A host that turns CR LF into LF reads the build one byte off and
        // never sees the end of the reply.
        reply(config_.crlf_in_replies ? with_crlf_check(answer, 10) : with_x25(answer));
    }

    void on_eot(int speed) {
        report_.eot_speeds.push_back(speed);
        expect_speed("EOT frame", 9600, speed);
        if (phase_ != Phase::eot) {
            error("EOT frame without a handshake");
        }
        if (config_.silent) {
            return;
        }
        phase_ = Phase::update_start;
        // Forgets the first half of a 1.80 update start from before this EOT frame, so that the
        // next one counts as a first again.
        first_stage_done_ = false;
        // A bad reply differs in its first byte and still carries a check that matches, so a host
        // can reject it only by that byte.
        const std::uint8_t first = config_.bad_eot_reply ? NAK : ESC;
        if (config_.crlf_in_replies) {
            // The length grows to 8 for the 0D 0A and the two zeros, which are the free bytes that
            // with_crlf_check() fills.
            reply(with_crlf_check({first, 0xA6, 0x08, 0x4A, 0x0D, 0x0A, 0x00, 0x00}, 6));
        } else {
            reply(with_x25({first, 0xA6, 0x04, 0x4A}));
        }
    }

    // The second byte tells the kind and with it how many bytes follow; only an image frame has a
    // varying length and reads its own rest. After an unknown kind, reading goes on with the very
    // next byte.
    void dle_frame() {
        LoaderBytes raw{DLE};
        if (!next_n(raw, 1)) {
            return;
        }
        switch (raw[1]) {
        case 0x05:
            if (next_n(raw, 1)) {
                raw[2] == 0xFF ? on_poll() : error("malformed poll " + hex(raw));
            }
            return;
        case 0x01:
            if (next_n(raw, 2)) {
                raw[2] == 0x03 && raw[3] == 0xFF ? on_update_start() : error("malformed update start " + hex(raw));
            }
            return;
        case 0x04:
            if (next_n(raw, 1)) {
                // A wrong last byte is noted, but the marker ends the session all the same.
                if (raw[2] != 0xFF) {
                    error("malformed end marker " + hex(raw));
                }
                log("host> " + hex(raw) + " (end marker)");
                if (phase_ != Phase::transfer) {
                    error("end marker without a transfer");
                }
                report_.end_marker = true;
                done_ = true;
            }
            return;
        case 0x02: image_frame(); return;
        default: error("unknown DLE frame " + hex(raw));
        }
    }

    void on_poll() {
        const int speed = device_.host_baudrate();
        log("host> 10 05 FF (poll) at " + std::to_string(speed));
        report_.poll_speeds.push_back(speed);
        // Only a 1.81 expects polls, between the EOT frame and the accepted update start. A poll
        // anywhere else is noted and still answered.
        if (phase_ != Phase::update_start || style_of(config_.version_byte) != Style::v181) {
            error("poll out of place");
        }
        // The poll comes before the update start that raises start_try_, so it is held to the
        // speed of the coming try.
        expect_speed("poll", start_speed(start_try_ + 1), speed);
        reply({DLE, 0x06, 0x00});
    }

    void on_update_start() {
        const int speed = device_.host_baudrate();
        log("host> 10 01 03 FF (update start) at " + std::to_string(speed));
        report_.update_start_speeds.push_back(speed);
        // Refused without counting as a try, so the speeds expected later and the number of
        // planned refusals stay as they were.
        if (phase_ != Phase::update_start) {
            error("update start out of place");
            reply({DLE, NAK, 0x00});
            return;
        }
        const Style style = style_of(config_.version_byte);
        // A 1.80 is started in two steps: the first update start gets an ESC frame, and this
        // second one gets the DLE acknowledgement from accept(). Both belong to one try, so
        // start_try_ is not raised here and refuse() is not asked again.
        if (style == Style::v180 && first_stage_done_) {
            // 1.80: the second update start, acknowledged with DLE.
            expect_speed("second update start", start_speed(start_try_), speed);
            first_stage_done_ = false;
            accept(speed);
            return;
        }
        ++start_try_;
        expect_speed("update start " + std::to_string(start_try_), start_speed(start_try_), speed);
        if (refuse()) {
            // A 1.80 awaits an ESC reply first; a lone NAK refuses it without
            // leaving stray bytes behind.
            reply(style == Style::v180 ? LoaderBytes{NAK} : LoaderBytes{DLE, NAK, 0x00});
            return;
        }
        if (style == Style::v180) {
            first_stage_done_ = true;
            reply(with_x25({ESC, 0xA6, 0x04, 0x01}));
            return;
        }
        accept(speed);
    }

    void accept(int speed) {
        phase_ = Phase::transfer;
        // Image frames are held to the speed this try should have had, while the report keeps the
        // speed the host really used.
        transfer_speed_expected_ = start_speed(start_try_);
        report_.transfer_speed = speed;
        reply({DLE, 0x06, 0x00});
    }

    void image_frame() {
        LoaderBytes raw{DLE, 0x02};
        LoaderBytes payload;
        std::uint8_t byte;
        bool escaping_ok = true;
        // `raw` keeps the bytes as they crossed the wire, for the check; `payload` gets them with
        // doubled DLE reduced to one. A payload of 41 10 42 arrives as 10 02 41 10 10 42 10 03 and
        // two check bytes.
        for (;;) {
            if (!next(byte)) {
                return;
            }
            raw.push_back(byte);
            if (byte == DLE) {
                if (!next(byte)) {
                    return;
                }
                raw.push_back(byte);
                if (byte == 0x03) {
                    break;
                }
                if (byte != DLE) {
                    // The DLE itself is lost and the byte after it goes into the payload, so
                    // reading can continue to the end of the frame.
                    escaping_ok = false;  // a lone DLE in the body
                }
            }
            payload.push_back(byte);
            // Keeps a missed end from swallowing the rest of the session; a block of 256 bytes is
            // far below the limit.
            if (payload.size() > 1024) {
                error("image frame without an end");
                return;
            }
        }
        // The check follows the end mark and is read by count, so a 10 in it is not doubled.
        if (!next_n(raw, 2)) {
            return;
        }
        // Counts each complete frame of the session, the checksum record and frames out of place
        // included, and does not start again with a new round.
        const std::size_t index = frames_seen_++;
        const int speed = device_.host_baudrate();
        if (config_.log) {
            log("host> image frame " + std::to_string(index) + ", " + std::to_string(raw.size()) + " bytes at " +
                std::to_string(speed));
        }
        // The check covers everything from DLE 02 to DLE 03, with the doubled bytes counted twice.
        const std::size_t body = raw.size() - 2;
        const std::uint16_t check = static_cast<std::uint16_t>(raw[body] | raw[body + 1] << 8);
        if (check != VirtualLoader::x25(raw.data(), body)) {
            report_.check_errors.push_back("image frame " + std::to_string(index) + ": wrong check");
        }
        if (!escaping_ok) {
            report_.check_errors.push_back("image frame " + std::to_string(index) + ": DLE not doubled");
        }
        if (phase_ != Phase::transfer) {
            error("image frame " + std::to_string(index) + " without an accepted update start");
        }
        if (speed != transfer_speed_expected_) {
            expect_speed("image frame " + std::to_string(index), transfer_speed_expected_, speed);
        }
        // Comes before the frame is stored or answered, so the host gets no reply to it and the
        // report does not hold it.
        if (config_.pull_cable_at_frame && *config_.pull_cable_at_frame == index) {
            log("loader! cable pulled");
            device_.close();
            report_.cable_pulled = true;
            done_ = true;
            return;
        }
        // Stands before the NAK is sent below, so the refused frame itself is not counted, only
        // those after it.
        if (nak_sent_) {
            ++report_.frames_after_nak;
        }
        const auto& table = build_settings::loader_scramble_table;
        if (payload.size() > table.size()) {
            error("image frame " + std::to_string(index) + " longer than the scramble table");
        }
        for (std::size_t j = 0; j < payload.size() && j < table.size(); ++j) {
            // XOR undoes itself, so the host's scrambling is removed by applying the same table
            // again. The table starts anew with each frame; bytes beyond its end stay as received.
            payload[j] ^= table[j];
        }
        // With an image the place decides: 600 firmware bytes make frames 0 to 2, so frame 3 is
        // taken as the record whatever it holds, and a wrong one shows up as such. Without an
        // image the contents decide, and the size is tested first so that six bytes are there to
        // compare.
        const bool is_record =
            report_.image_given
                ? index == expectation_.frames.size()
                : payload.size() == 16 && std::equal(payload.begin(), payload.begin() + 6, std::begin("CRC16:"));
        if (is_record) {
            report_.record = payload;
        } else if (report_.image_given && index > expectation_.frames.size()) {
            error("image frame " + std::to_string(index) + " after the checksum record");
        } else {
            report_.data_frames.push_back(payload);
        }
        if (config_.nak_frame && *config_.nak_frame == index) {
            nak_sent_ = true;
            // The frame was stored before this, so a refused frame also appears in the report. The
            // reply carries only the low eight bits of the index: frame 256 is answered with 0.
            reply({DLE, NAK, static_cast<std::uint8_t>(index)});
        } else {
            reply({DLE, 0x06, static_cast<std::uint8_t>(index)});
        }
    }

    // The module's view: the frames one after another, the held-back bytes
    // put back from the checksum record.
    void rebuild() {
        for (const auto& frame : report_.data_frames) {
            report_.rebuilt_image.insert(report_.rebuilt_image.end(), frame.begin(), frame.end());
        }
        // The held-back bytes end at position 11, so a shorter record cannot supply them and the
        // image keeps what the data frames held.
        if (!report_.record || report_.record->size() < 12) {
            return;
        }
        for (std::size_t i = 0; i < expectation_.base_word_positions.size(); ++i) {
            const std::size_t at = expectation_.base_word_positions[i];
            // After a transfer cut short some positions may lie beyond the bytes received. Without
            // an image file the list is empty and nothing is put back.
            if (at < report_.rebuilt_image.size()) {
                report_.rebuilt_image[at] = (*report_.record)[8 + i];
            }
        }
    }

    PtyDevice& device_;
    const VirtualLoaderConfig& config_;
    const std::atomic<bool>& stop_;
    VirtualLoaderReport& report_;
    Expectation expectation_;

    // Bytes before pos_ have been handed out; next() clears the buffer only when all of them have.
    LoaderBytes buffer_;
    std::size_t pos_ = 0;
    Clock::time_point last_traffic_;
    Clock::time_point adapter_wire_free_{};  // when the last reply has crossed the wire into the adapter
    // When the adapter last sent the host a packet; its latency timer runs
    // out every latency period from there. It starts with the session.
    Clock::time_point adapter_timer_start_ = Clock::now();
    bool done_ = false;

    Phase phase_ = Phase::handshake;
    // Update starts counted in this round, from 1 for the first. A poll looks one ahead, and the
    // second step of a 1.80 does not add to it.
    int start_try_ = 0;
    int refused_ = 0;
    bool first_stage_done_ = false;
    // Stays 0 until an update start is accepted, so an image frame sent too early at a known speed
    // is also noted as a speed violation.
    int transfer_speed_expected_ = 0;
    std::size_t frames_seen_ = 0;
    bool nak_sent_ = false;
};

}  // namespace

VirtualLoader::VirtualLoader(VirtualLoaderConfig config) : config_(std::move(config)) {}

VirtualLoaderReport VirtualLoader::serve(PtyDevice& device) {
    VirtualLoaderReport report;
    const bool emulation_before = device.wire_emulation();
    Session(device, config_, stop_, report).run();
    device.set_wire_emulation(emulation_before);  // the module's own setting, when a module called us
    return report;
}

// The speed of the first update start; start_speed() adds the rule for later tries. For 0xB5,
// builds 368 to 371 give 57600, while 367 and 372 give 115200.
int VirtualLoader::expected_speed(std::uint8_t version_byte, std::uint16_t build) {
    switch (version_byte) {
    case 0xB4: return 57600;
    case 0xB5: return build >= 368 && build <= 371 ? 57600 : 115200;
    case 0xB6: return 115200;
    case 0x00: return 57600;
    default: return 115200;  // the host keeps the speed it starts with
    }
}

// CRC-16/X-25: starts at FFFF, takes the low bit first and inverts the result. The ASCII digits
// "123456789" give 0x906E, and no bytes at all give 0.
std::uint16_t VirtualLoader::x25(const std::uint8_t* data, std::size_t size) {
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
        }
    }
    return static_cast<std::uint16_t>(~crc & 0xFFFF);
}

// CRC-16/XMODEM: starts at 0 and takes the high bit first; "123456789" gives 0x31C3. The masks cut
// off what the shift pushes above 16 bits, since `unsigned` is wider.
std::uint16_t VirtualLoader::xmodem(const std::uint8_t* data, std::size_t size) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

std::string VirtualLoaderReport::summary() const {
    std::ostringstream out;
    out << "rounds " << rounds << ", connect frames " << connect_speeds.size() << ", EOT frames " << eot_speeds.size()
        << ", polls " << poll_speeds.size() << ", update starts " << update_start_speeds.size() << ", transfer at "
        << transfer_speed << " baud\n";
    out << "image frames " << data_frames.size() << " (expected " << expected_frames.size() << "), record "
        << (record ? hex(*record) : std::string("none")) << " (expected " << hex(expected_record) << ")\n";
    out << "end marker " << end_marker << ", cable pulled " << cable_pulled << ", idle end " << idle_end
        << ", frames after NAK " << frames_after_nak << "\n";
    // Compares only as many frames as both sides have and shows the first difference alone;
    // missing or extra frames show only in the counts above.
    for (std::size_t i = 0; i < std::min(data_frames.size(), expected_frames.size()); ++i) {
        if (data_frames[i] != expected_frames[i]) {
            out << "first differing frame " << i << ": " << hex(data_frames[i], 16) << " vs "
                << hex(expected_frames[i], 16) << "\n";
            break;
        }
    }
    for (const auto* list : {&speed_violations, &check_errors, &protocol_errors}) {
        for (const auto& line : *list) {
            out << "  " << line << "\n";
        }
    }
    return out.str();
}

}  // namespace ovrel::tools
