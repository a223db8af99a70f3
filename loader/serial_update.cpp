/*
 * Carries one image through the module's boot loader on a thread of its own. update() starts the
 * thread, which repeats pass() until there is an outcome or a stop request, then closes the port
 * and reports. A pass walks through handshake, EOT, update start and transfer, and each step
 * writes a frame and awaits its reply through a parser. The handshake fills info, which selects
 * the speed and the form of the update start. A lost port is remembered in port_lost_, which makes
 * the later writes and speed changes fail. Only thread_alive and percent are atomic; the transfer
 * state belongs to the loader thread.
 */
#include "loader/serial_update.h"

#include "common/diagnostics.h"

#include <span>

namespace ovrel {

namespace {
// The updater whose run the current thread carries, if any. Lets the owner's
// calls tell the loader thread apart without reading the thread handle, which
// the owner may be joining at that moment.
thread_local const serial_updater* running_updater = nullptr;
}  // namespace

serial_updater::serial_updater(std::string com_port, std::string filename, Bytes image, bool clear_crp,
                               CompleteCallback complete_callback, PercentageCallback percentage_callback,
                               LoaderTimings timings, Clock& clock)
    : filename_(std::move(filename)),
      image_(std::move(image)),
      com_port_(std::move(com_port)),
      clear_crp(clear_crp),
      complete_callback(std::move(complete_callback)),
      percentage_callback(std::move(percentage_callback)),
      timings_(timings),
      clock_(clock) {
    auto opened = platform::SerialPort::open(com_port_, baudrate, timings_.read_timeout);
    if (!opened.port) {
        diag(opened.message);
        init = false;
        // The parameter of the same name has been moved from, so the member must be named through
        // this.
        if (this->complete_callback) {
            this->complete_callback(filename_, serialResponse::port_in_use);
        }
        return;
    }
    ser = std::move(opened.port);
    init = true;
}

serial_updater::~serial_updater() {
    if (on_loader_thread()) {
        // Destroyed from the completion callback: the thread ends right after
        // it without touching this object again.
        std::lock_guard lock(join_mutex_);
        // Destroying a std::thread that is still joinable terminates the program, and a thread
        // cannot join itself, so it is detached.
        if (serial_thread.joinable()) {
            serial_thread.detach();
        }
    } else {
        wait();
    }
}

bool serial_updater::on_loader_thread() const { return running_updater == this; }

// started_ is never cleared: blockCount, CRC and crcBlock carry one transfer and are not reset for
// a second.
void serial_updater::update() {
    if (!init || started_) {
        return;
    }
    started_ = true;
    start_thread();
}

// state and thread_alive are set before the thread exists, because thread() tests thread_alive
// first and would leave at once on false. The lock is held until the handle is stored, so a quick
// run whose callback destroys the object cannot reach the detach before then.
void serial_updater::start_thread() {
    state = updateStates::connect;
    thread_alive = true;
    std::lock_guard lock(join_mutex_);
    serial_thread = std::thread([this] { thread(); });
}

void serial_updater::wait() {
    if (on_loader_thread()) {
        return;
    }
    // A second waiter blocks here until the first has joined, then finds the thread no longer
    // joinable and returns.
    std::lock_guard lock(join_mutex_);
    if (serial_thread.joinable()) {
        serial_thread.join();
    }
}

void serial_updater::stop_thread() {
    thread_alive = false;
    wait();
}

void serial_updater::thread() {
    running_updater = this;
    std::optional<serialResponse> outcome;
    // The flag is read between passes only, so a stop takes effect before the first pass or after
    // a refused update start. A pass that yields an outcome is still reported after a stop
    // request.
    while (thread_alive && !outcome) {
        outcome = pass();
    }
    close_port();
    thread_alive = false;
    if (!outcome) {
        diag("Loader run stopped");
        return;
    }
    // send_block reports progress before each block and so stays below 100: before the last of 194
    // blocks it is 99.
    if (*outcome == serialResponse::ok) {
        percent = 100;
    }
    diag(std::string("Loader run ended: ") + to_string(*outcome));
    // Last action of the thread: the callback may destroy this object.
    const CompleteCallback callback = complete_callback;
    // The callback and the name are local copies, since the members may be destroyed while the
    // callback is running.
    const std::string file = filename_;
    if (callback) {
        callback(file, *outcome);
    }
}

// The tests are separate ifs in protocol order, so a step that succeeds runs on into the next
// within the same pass. An empty result means that the update start was refused with rounds left.
std::optional<serialResponse> serial_updater::pass() {
    if (state == updateStates::connect) {
        const serialResponse r = send_connect();
        state = r == serialResponse::ok        ? updateStates::eot
                : r == serialResponse::timeout ? updateStates::timeout
                                               : updateStates::error;
    }
    if (state == updateStates::eot) {
        const serialResponse r = send_eot();
        state = r == serialResponse::ok        ? updateStates::updateRequest
                : r == serialResponse::timeout ? updateStates::timeout
                                               : updateStates::error;
    }
    if (state == updateStates::updateRequest) {
        if (send_update_start() == serialResponse::ok) {
            // Tested before the round is counted, so that a broken port ends the run instead of
            // starting another handshake. With 3 rounds, refusals 1 and 2 go back to connect and
            // the third ends in error.
            state = updateStates::update;
        } else if (port_lost_) {
            state = updateStates::error;
        } else if (++refused_rounds_ >= timings_.update_start_rounds) {
            diag("The loader refused the update start " + std::to_string(refused_rounds_) + " times");
            state = updateStates::error;
        } else {
            state = updateStates::connect;  // handled in the next pass
        }
    }
    if (state == updateStates::update) {
        serialResponse r;
        do {
            r = send_block();
        } while (r == serialResponse::ok);
        // The end marker is attempted after a failed block too, but the run is ok only if the
        // record was acknowledged and the marker written.
        const bool marker_written = update_crc() == serialResponse::ok;
        if (r == serialResponse::complete && marker_written) {
            return serialResponse::ok;
        }
        state = updateStates::error;
    }
    if (state == updateStates::timeout) {
        return serialResponse::timeout;
    }
    if (state == updateStates::error) {
        return serialResponse::fail;
    }
    return std::nullopt;
}

serialResponse serial_updater::send_connect() {
    if (!set_speed(handshake_baudrate)) {
        return serialResponse::fail;
    }
    const loader::Bytes frame = loader::iap180Connect();
    for (int attempt = 1; attempt <= timings_.tries; ++attempt) {
        if (!write(frame)) {
            return serialResponse::fail;
        }
        // Each try parses from position 1 again, while info keeps what earlier tries learned. This
        // parser never reports a wrong reply, so a result of fail here means a lost port.
        loader::ConnectReplyParser parser(info);
        const serialResponse r = await(parser);
        if (r == serialResponse::ok) {
            diag("Loader version " + std::to_string(info.boot_version) + " build " + std::to_string(info.boot_build) +
                 ", transfer at " + std::to_string(info.boot_speed) + " baud");
            return r;
        }
        if (port_lost_) {
            return serialResponse::fail;
        }
    }
    return serialResponse::timeout;
}

serialResponse serial_updater::send_eot() {
    if (!set_speed(handshake_baudrate) || !write(loader::iapEOT)) {
        return serialResponse::fail;
    }
    return parse_variable_response();
}

serialResponse serial_updater::send_poll() {
    if (!write(loader::iapPOLL)) {
        return serialResponse::fail;
    }
    return parse_connected_response() == serialResponse::ok ? serialResponse::ok : serialResponse::fail;
}

// Starts the update in the form the loader version needs. An answer other than ok counts as one
// refused round in pass(). info.boot_speed is not changed here, so the next round starts from what
// its handshake leaves there.
serialResponse serial_updater::send_update_start() {
    if (!set_speed(info.boot_speed)) {
        return serialResponse::fail;
    }
    for (int attempt = 1; attempt <= timings_.tries; ++attempt) {
        if (info.boot_version == 180) {
            if (!write(loader::iapUpdate)) {
                return serialResponse::fail;
            }
            // Version 180 takes the same frame twice: the first is answered by an ESC reply, the
            // second by a DLE acknowledgement. Only a missing first answer is tried again; the
            // second answer is final for this round.
            if (parse_variable_response() == serialResponse::ok) {
                if (!write(loader::iapUpdate)) {
                    return serialResponse::fail;
                }
                return parse_connected_response();
            }
        } else if (info.boot_version == 181) {
            send_poll();  // wakes the loader; its answer does not matter
            if (port_lost_) {
                return serialResponse::fail;
            }
            clock_.sleep_for(timings_.wake_pause);
            if (!write(loader::iapUpdate)) {
                return serialResponse::fail;
            }
            if (parse_connected_response() == serialResponse::ok) {
                return serialResponse::ok;
            }
            // Later tries at 115200, whatever the build said.
            if (!port_lost_ && !set_speed(115200)) {
                return serialResponse::fail;
            }
        } else {
            // Only 182 gets here, as apply_version_byte sets no version besides 180, 181 and 182.
            if (!write(loader::iapUpdate)) {
                return serialResponse::fail;
            }
            if (parse_connected_response() == serialResponse::ok) {
                return serialResponse::ok;
            }
        }
        if (port_lost_) {
            return serialResponse::fail;
        }
    }
    diag("Update start refused");
    return serialResponse::fail;
}

// Sends the next image block or, once crcBlock is set, the checksum record. Returns ok while more
// is to follow and complete after the record, which ends the loop in pass(). Nothing is sent
// twice: a missing acknowledgement is a fail.
serialResponse serial_updater::send_block() {
    if (!crcBlock) {
        const loader::ImagePlan plan = loader::plan_image(image_.size());
        // Within a run this holds only for a plan without blocks, since the last block sets
        // crcBlock and later calls skip this branch.
        if (blockCount >= plan.block_count) {
            if (plan.block_count == 0) {
                diag("The image " + filename_ + " holds no firmware");
            }
            return serialResponse::fail;
        }
        percent = loader::progress_percent(blockCount, plan.block_count);
        if (percentage_callback) {
            percentage_callback(percent.load());
        }

        // An image of 33368 bytes has 600 to send: three blocks at 32768, 33024 and 33280, of 256,
        // 256 and 88 bytes. Progress before them is 0, 33 and 66.
        const auto raw = std::span<const std::uint8_t>(image_).subspan(
            static_cast<std::size_t>(plan.block_offset(blockCount)), plan.block_length(blockCount));
        loader::Bytes payload = loader::block_payload(raw, blockCount, plan.block_count, baseWord);
        // The checksum covers the payload as block_payload built it, with the held-back bytes
        // already 0xFF. It must be taken before Crypt2, which scrambles the same buffer in place.
        CRC = loader::image_crc(CRC, payload);
        loader::Crypt2(payload);
        if (!write(loader::dle_frame(payload))) {
            return serialResponse::fail;
        }
        if (plan.is_last(blockCount)) {
            crcBlock = true;
        }
        ++blockCount;
        return parse_connected_response() == serialResponse::ok ? serialResponse::ok : serialResponse::fail;
    }

    // The record delivers the first four held-back bytes of block 0 along with the checksum, so it
    // can be built only after the blocks have gone through CRC.
    loader::Bytes record = loader::checksum_record(CRC, baseWord);
    loader::Crypt2(record);
    ++blockCount;
    if (!write(loader::dle_frame(record))) {
        return serialResponse::fail;
    }
    return parse_connected_response() == serialResponse::ok ? serialResponse::complete : serialResponse::fail;
}

serialResponse serial_updater::update_crc() {
    return write(loader::iapEndMarker) ? serialResponse::ok : serialResponse::fail;
}

serialResponse serial_updater::parse_variable_response() {
    loader::EscReplyParser parser;
    return await(parser);
}

serialResponse serial_updater::parse_connected_response() {
    loader::DleAckParser parser;
    return await(parser);
}

// A wrong reply and a broken port both come back as fail; callers that would try again tell them
// apart by port_lost_.
serialResponse serial_updater::await(loader::ReplyParser& parser) {
    const double deadline_s = std::chrono::duration<double>(timings_.reply_deadline).count();
    const loader::WaitResult waited = loader::wait_for_reply(*ser, parser, deadline_s, clock_);
    if (waited.port_failed) {
        port_failed();
    } else if (waited.result == serialResponse::timeout) {
        diag("timeout");
    }
    return waited.result;
}

bool serial_updater::write(const loader::Bytes& frame) {
    // Once the port is lost the test stops at the flag and ser is not used again for writing.
    if (port_lost_ || !ser->write(frame)) {
        port_failed();
        return false;
    }
    return true;
}

bool serial_updater::set_speed(int baud) {
    if (port_lost_ || !ser->set_baudrate(baud)) {
        port_failed();
        return false;
    }
    return true;
}

// Reached again by each later write or speed change, so the message is tied to the first loss. The
// flag is never cleared, which makes the loss final for this object.
void serial_updater::port_failed() {
    if (!port_lost_) {
        diag("The loader port " + com_port_ + " failed");
    }
    port_lost_ = true;
}

void serial_updater::close_port() {
    if (ser) {
        ser->close();
    }
}

}  // namespace ovrel
