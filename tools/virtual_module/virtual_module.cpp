/*
 * Plays a serial module on a pseudo-terminal. One thread cuts the host's bytes into commands at
 * each CR, answers them from the stored contents and bends the answers as the configured faults
 * ask. Contents, faults, hooks and the transcript sit behind one mutex, and a condition variable
 * signals a stop, a pulled cable and new commands. Reading, replying and replugging happen on the
 * module's thread. The boot and replug hooks run there too with the mutex free, whereas the
 * printer is called from record() with it held.
 */
#include "tools/virtual_module/virtual_module.h"

#include <algorithm>
#include <cstdio>

namespace ovrel::tools {

namespace {
using namespace std::chrono_literals;

// How long a read of the device waits before the thread looks at its flags
// again (stop, pull the cable).
constexpr auto read_slice = 50ms;
// A stale line is left alone this long, so that the host reads it by itself.
constexpr auto stale_line_gap = 150ms;
// A host that never ends its command with CR must not grow the buffer forever.
constexpr std::size_t max_command_bytes = 64 * 1024;
}  // namespace

// Walks over `place` commas to find the field, counted from 0, then cuts at the next comma. With
// "a,b,c", place 1 and value "X", start is 2 and end is 3, which gives "a,X,c". The field needs a
// comma after it: for place 2 here, or any higher one, `stored` comes back unchanged.
std::string with_field_replaced(const std::string& stored, std::size_t place, const std::string& value) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < place; ++i) {
        const std::size_t comma = stored.find(',', start);
        if (comma == std::string::npos) return stored;
        start = comma + 1;
    }
    const std::size_t end = stored.find(',', start);
    if (end == std::string::npos) return stored;
    return stored.substr(0, start) + value + stored.substr(end);
}

VirtualModule::VirtualModule(Contents contents, bool wire_emulation)
    : device_(std::make_unique<PtyDevice>()), wire_emulation_(wire_emulation), contents_(std::move(contents)) {
    device_->set_wire_emulation(wire_emulation);
    // Started last, because run() uses the device and the other members at once.
    thread_ = std::thread([this] { run(); });
}

// The flag is set under the mutex so that a waiting thread can't miss it between testing its
// condition and going to sleep. The join waits for a running hook to return, and a thread that is
// reading the device sees the flag only after its read slice.
VirtualModule::~VirtualModule() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// The path changes when the cable is plugged back in, since that creates a new device; the lock
// keeps the swap from happening during the call.
std::string VirtualModule::port_path() const {
    std::lock_guard lock(mutex_);
    return device_->slave_path();
}

bool VirtualModule::add_symlink(const std::string& link) {
    std::lock_guard lock(mutex_);
    if (!device_->add_symlink(link)) return false;  // touches only the list of links
    // Remembered only once the device has accepted it, so that replug_locked() can make the same
    // link for the next device.
    links_.push_back(link);
    return true;
}

VirtualModule::Contents VirtualModule::contents() const {
    std::lock_guard lock(mutex_);
    return contents_;
}

void VirtualModule::set_contents(const Contents& contents) {
    std::lock_guard lock(mutex_);
    contents_ = contents;
}

VirtualModule::Faults VirtualModule::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

// Replaces the countdowns and one-time triggers as well, which the module uses up in its own copy.
// The exchange count is not reset, so an "after exchanges" value is compared with all exchanges so
// far.
void VirtualModule::set_faults(const Faults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

bool VirtualModule::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

void VirtualModule::set_on_boot(std::function<void(PtyDevice&)> hook) {
    std::lock_guard lock(mutex_);
    on_boot_ = std::move(hook);
}

// The module's thread closes the device, so the caller waits until the pull count has grown or the
// module stops. Waiting on cable_pulled_ would not do, as a quick replug can clear it before the
// caller wakes. Called from a hook on the module's own thread, this would wait for itself.
void VirtualModule::pull_cable() {
    std::unique_lock lock(mutex_);
    const int before = pulls_;
    pull_requested_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return pulls_ > before || stop_; });
}

void VirtualModule::set_on_replug(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    on_replug_ = std::move(hook);
}

// The caller holds the mutex. The list of links outlives the device, so the old names lead to the
// new port, and clearing connected_ makes the next 'a' command answer CONNOK again.
void VirtualModule::replug_locked() {
    device_.reset();  // removes the links to the old port
    device_ = std::make_unique<PtyDevice>();
    device_->set_wire_emulation(wire_emulation_);
    for (const auto& link : links_) {
        device_->add_symlink(link);
    }
    cable_pulled_ = false;
    pull_requested_ = false;
    connected_ = false;
}

std::vector<VirtualModule::Traffic> VirtualModule::transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}

std::string VirtualModule::transcript_text() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& traffic : transcript_) {
        text += line_of(traffic);
        text += '\n';
    }
    return text;
}

std::vector<VirtualModule::Command> VirtualModule::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

// Counts every recorded command since the start, polls included, not just those that arrive during
// the wait. Returns false if the time runs out first.
bool VirtualModule::wait_for_commands(std::size_t count, std::chrono::milliseconds within) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, within, [&] { return commands_.size() >= count; });
}

void VirtualModule::set_traffic_printer(std::function<void(const std::string&)> printer) {
    std::lock_guard lock(mutex_);
    printer_ = std::move(printer);
}

// Two digits a byte with a space between: the bytes 0x2D 0x61 give "2D 61". An empty span gives an
// empty string.
std::string VirtualModule::hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// Takes no lock itself, so record() and transcript_text() can call it while they hold the mutex.
std::string VirtualModule::line_of(const Traffic& traffic) const {
    const double seconds = std::chrono::duration<double>(traffic.at - started_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%10.6f", seconds);
    return std::string(stamp) + (traffic.direction == Direction::to_module ? " host->module " : " module->host ") +
           hex(traffic.bytes);
}

void VirtualModule::record(Direction direction, Bytes bytes) {
    std::lock_guard lock(mutex_);
    transcript_.push_back(Traffic{Clock::now(), direction, std::move(bytes)});
    if (printer_) {
        // Called under the mutex, so a printer must not call back into methods that lock it.
        printer_(line_of(transcript_.back()));
    }
}

// Asked before a command is handled. With a limit of 2, the pull falls due on the first non-poll
// command that arrives once two exchanges are done, and that command gets no answer. A negative
// limit means no pull.
bool VirtualModule::pull_now() {
    std::lock_guard lock(mutex_);
    if (faults_.pull_after_exchanges < 0 || exchanges_ < faults_.pull_after_exchanges) {
        return false;
    }
    faults_.pull_after_exchanges = -1;  // once
    pull_requested_ = true;
    return true;
}

// Counts down in the live faults, not in the copy handle() works with, so the refusals end by
// themselves: with 2 set, two writes are refused and the third is stored.
bool VirtualModule::refuse_mac_now() {
    std::lock_guard lock(mutex_);
    if (faults_.refused_mac_writes <= 0) return false;
    --faults_.refused_mac_writes;
    return true;
}

// Called under the mutex after an exchange has been counted. With a limit of 2, the second command
// is still answered with the old serial and the next one sees the new.
void VirtualModule::move_cable_if_due_locked() {
    if (faults_.move_cable_after_exchanges < 0 || exchanges_ < faults_.move_cable_after_exchanges) return;
    faults_.move_cable_after_exchanges = -1;  // once
    contents_.serial = faults_.moved_to_serial;
}

// Hands out a copy so that the run loop can call the printer without holding the mutex.
std::function<void(const std::string&)> VirtualModule::printer_of() const {
    std::lock_guard lock(mutex_);
    return printer_;
}

// Returns true after the full duration and false as soon as the module stops, which tells the
// caller to drop the rest of its reply.
bool VirtualModule::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stop_; });
}

// Only a write the device accepted enters the transcript.
void VirtualModule::send(const std::string& bytes) {
    if (device_->write(bytes)) {
        record(Direction::from_module, Bytes(bytes.begin(), bytes.end()));
    }
}

// The faults are tried in a fixed order: the delay comes before everything, a glued poll replaces
// the remaining variants, and a missing line end wins over both kinds of split.
void VirtualModule::reply(const std::string& line, const Faults& faults) {
    if (faults.reply_delay.count() > 0 && !pause(faults.reply_delay)) {
        return;
    }
    if (faults.glued_stale_poll > 0) {
        reply_after_glued_poll(line, faults);
        return;
    }
    if (faults.stale_poll) {
        send("POLL\r\n");
        if (!pause(stale_line_gap)) return;
    }
    if (faults.drop_line_end) {
        // The + 2 counts CR and LF, so both parts hold at least one byte. "OK" makes 4 bytes:
        // split_at 3 sends "OK\r" and then "\n", while 4 is no split and falls through.
        send(line);
    } else if (faults.split_at > 0 && faults.split_at < line.size() + 2) {
        // As a USB adapter that delivers data in packets may cut it.
        const std::string whole = line + "\r\n";
        send(whole.substr(0, faults.split_at));
        if (!pause(faults.split_pause)) return;
        send(whole.substr(faults.split_at));
    } else if (faults.split_line_end) {
        // As a slow USB adapter may deliver it: the CR in one read, the LF in the next.
        send(line + "\r");
        if (!pause(faults.split_pause)) return;
        send("\n");
    } else {
        send(line + "\r\n");
    }
}

void VirtualModule::reply_after_glued_poll(const std::string& line, const Faults& faults) {
    // As a USB packet may carry them: the end of a stale line and the start of
    // the reply together, the reply's rest in a later packet.
    const std::string whole = line + "\r\n";
    // For "OK" and a value of 1, the host gets "POLL\r\nO" and, after the pause, "K\r\n". From 4
    // on, the whole reply goes out with the poll.
    const std::size_t first = std::min(faults.glued_stale_poll, whole.size());
    send("POLL\r\n" + whole.substr(0, first));
    if (first == whole.size() || !pause(faults.split_pause)) return;
    send(whole.substr(first));
}

void VirtualModule::answer_data(const std::string& text, const Faults& faults) {
    reply(faults.wrong_token ? "CONNOK" : text, faults);
}

// Runs on the module's thread and must be entered without the mutex, since each reply is recorded
// under it. The command is stored as it came, before leading LFs are removed.
void VirtualModule::handle(std::string command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(Command{Clock::now(), command});
    }
    changed_.notify_all();

    // A host that ends its lines with CR LF leaves the LF in front of the next command.
    command.erase(
        0, command.find_first_not_of('\n') == std::string::npos ? command.size() : command.find_first_not_of('\n'));
    // One copy serves the whole command, so a set_faults() from another thread can't change a
    // reply halfway.
    Faults faults;
    {
        std::lock_guard lock(mutex_);
        faults = faults_;
    }
    if (faults.silent) {
        return;
    }
    if (command.size() < 2 || command[0] != '-') {
        reply("ERR", faults);
        return;
    }
    const char letter = command[1];
    std::string argument;
    if (command.size() > 2) {
        // Skips one space at most: "-d 1,2" and "-d1,2" both give "1,2", and a second space would
        // be part of the argument.
        argument = command.substr(command[2] == ' ' ? 3 : 2);
    }

    // Stores `value` in the field `member` of the contents and answers `token`.
    auto store = [&](std::string Contents::*member, const std::string& value, const char* token) {
        {
            std::lock_guard lock(mutex_);
            contents_.*member = value;
        }
        reply(token, faults);
    };
    const Contents held = contents();

    switch (letter) {
    case 'a': {
        bool was_connected;
        {
            std::lock_guard lock(mutex_);
            was_connected = connected_;
            // Set before the reply, so a host that has read the answer finds connected() true.
            connected_ = true;
        }
        reply(was_connected ? "OK" : "CONNOK", faults);
        return;
    }
    case 'q':
        if (!faults.ignore_polls) reply("POLL", faults);
        return;
    // The braces release the mutex before the reply, which locks it again in record().
    case 'p': {
        std::lock_guard lock(mutex_);
        connected_ = false;
    }
        reply("OK", faults);
        return;
    case 'r':
        if (!faults.mute_firmware) answer_data(held.firmware, faults);
        return;
    case 'j': {
        bool fail_this_one = false;
        {
            std::lock_guard lock(mutex_);
            // The count is taken from the live faults because it has to go down; whether a failed
            // read is silent comes from the copy.
            if (faults_.failing_mac_reads > 0) {
                --faults_.failing_mac_reads;
                fail_this_one = true;
            }
        }
        if (!fail_this_one) {
            answer_data(held.mac, faults);
        } else if (!faults.failing_mac_reads_silent) {
            reply("CONNOK", faults);
        }
        return;
    }
    case 'i': answer_data(held.serial, faults); return;
    case 'h': answer_data(held.network, faults); return;
    case 'g': answer_data(held.monitoring, faults); return;
    case 'n': answer_data(held.cert, faults); return;
    case 'o': answer_data(held.key, faults); return;
    case 'd':
    case 'e':
        if (faults.refuse_settings) {
            reply("ERR", faults);
        } else {
            // The altered settings are still confirmed with SETOK, so the host can notice the
            // change only by reading them back.
            const bool altered = faults.store_other.command == letter;
            store(
                letter == 'd' ? &Contents::network : &Contents::monitoring,
                altered ? with_field_replaced(argument, faults.store_other.place, faults.store_other.value) : argument,
                "SETOK");
        }
        return;
    case 'k':
        if (refuse_mac_now()) {
            reply("ERR", faults);
        } else {
            store(&Contents::mac, argument, "MACOK");
        }
        return;
    case 's': store(&Contents::serial, argument, "SEROK"); return;
    case 'b': store(&Contents::cert, argument, "CERTOK"); return;
    case 'c': store(&Contents::key, argument, "KEYOK"); return;
    case 'm': {
        // The answer goes out before the hook takes over the device. The hook is copied so that
        // set_on_boot() can't replace it while it runs, and it is called without the mutex because
        // it may use the module's methods. No commands are read until it returns.
        reply("BOOT", faults);
        std::function<void(PtyDevice&)> hook;
        {
            std::lock_guard lock(mutex_);
            connected_ = false;
            hook = on_boot_;
        }
        if (hook) {
            hook(*device_);
        }
        return;
    }
    default: reply("ERR", faults); return;
    }
}

// Each pass settles the cable and the stop flag first, then a blocked adapter, and only then
// reads. `pending` keeps an unfinished command from one read to the next.
void VirtualModule::run() {
    Bytes pending;
    bool wedged = false;  // stop_taking_bytes has filled the buffers
    bool skipping_filler = false;
    auto next_babble = Clock::now();
    for (;;) {
        std::function<void(const std::string&)> replugged;
        std::string new_path;
        {
            std::unique_lock lock(mutex_);
            if (pull_requested_ && !cable_pulled_) {
                device_->close();
                cable_pulled_ = true;
                ++pulls_;
                changed_.notify_all();
            }
            if (cable_pulled_) {
                // Half a command from before the pull must not join up with bytes from the new
                // port.
                pending.clear();
                const auto replug_after = faults_.replug_after;
                // A negative delay leaves the cable out until the module stops.
                if (replug_after.count() < 0) {
                    changed_.wait(lock, [this] { return stop_; });
                } else if (!changed_.wait_for(lock, replug_after, [this] { return stop_; })) {
                    replug_locked();
                    replugged = on_replug_;
                    new_path = device_->slave_path();
                    changed_.notify_all();
                }
            }
            if (stop_) {
                return;
            }
        }
        if (!new_path.empty() && printer_of()) {
            printer_of()("cable plugged back in: " + new_path);
        }
        // The links already lead to the new port here, and the mutex is free, so the hook may call
        // port_path() and the like.
        if (replugged) {
            replugged(new_path);
        }
        if (faults().stop_taking_bytes) {
            // Topped up on every pass: the terminal frees a little room now
            // and then as it moves bytes between its buffers.
            const std::size_t filled = device_->stop_taking_bytes();
            if (!wedged) {
                wedged = true;
                if (printer_of()) printer_of()("adapter stopped taking bytes (" + std::to_string(filled) + " queued)");
            }
            std::unique_lock lock(mutex_);
            // set_faults() doesn't notify, so the end of this fault is noticed when the slice runs
            // out, after 50 ms at most.
            changed_.wait_for(lock, read_slice, [this] { return stop_ || !faults_.stop_taking_bytes; });
            continue;
        }
        if (wedged) {
            if (printer_of()) printer_of()("adapter takes bytes again");
            // The filler is nobody's command. Some of it may still be on its
            // way through the pseudo-terminal: its NUL bytes are dropped as
            // they come, up to the first byte of the host's.
            device_->discard_input();
            pending.clear();
            wedged = false;
            skipping_filler = true;
        }
        const auto babble = faults().babble_interval;
        if (babble.count() > 0 && Clock::now() >= next_babble) {
            send("POLL\r\n");
            next_babble = Clock::now() + babble;
        }
        Bytes chunk;
        // A babble interval shorter than the read slice shortens the wait, so that a 20 ms
        // interval isn't stretched to 50 ms.
        if (!device_->read(chunk,
                           babble.count() > 0 ? std::min<std::chrono::milliseconds>(babble, read_slice) : read_slice)) {
            // Closed under us (by the boot hook): as good as a pulled cable.
            std::lock_guard lock(mutex_);
            cable_pulled_ = true;
            ++pulls_;
            changed_.notify_all();
            continue;
        }
        if (skipping_filler) {
            // A chunk of 0, 0, '-', 'q' is cut to "-q" and ends the skipping; a chunk of zeros
            // only is dropped whole and the skipping goes on.
            const auto first_real = std::find_if(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0; });
            skipping_filler = first_real == chunk.end();
            chunk.erase(chunk.begin(), first_real);
        }
        if (chunk.empty()) {
            continue;
        }
        record(Direction::to_module, chunk);
        pending.insert(pending.end(), chunk.begin(), chunk.end());
        // One read may bring several commands or part of one. The text is copied out before the
        // erase, which invalidates `cr`, and the CR itself goes with it.
        for (auto cr = std::find(pending.begin(), pending.end(), '\r'); cr != pending.end();
             cr = std::find(pending.begin(), pending.end(), '\r')) {
            std::string command(pending.begin(), cr);
            pending.erase(pending.begin(), cr + 1);
            const auto start = command.find_first_not_of('\n');
            // Worked out before handle() takes the string. The match has to sit at the first
            // character that isn't LF: "\n-m" counts, "-d x-m" does not.
            const bool booting = command.size() >= 2 && command.find("-m") == start;
            const bool poll = command.size() >= 2 && command.find("-q") == start;
            if (!poll && pull_now()) {
                {
                    std::lock_guard lock(mutex_);
                    // handle() is skipped for this command, so it is recorded here.
                    commands_.push_back(Command{Clock::now(), command});
                }
                if (printer_of()) {
                    printer_of()("cable pulled");
                }
                break;  // the run loop closes the device
            }
            handle(std::move(command));
            bool wedge_now = false;
            // Polls don't count as exchanges. The count goes up after the reply, so a wedge limit
            // of 1 still lets the first command be answered.
            if (!poll) {
                std::lock_guard lock(mutex_);
                ++exchanges_;
                move_cable_if_due_locked();
                if (faults_.wedge_after_exchanges >= 0 && exchanges_ >= faults_.wedge_after_exchanges) {
                    faults_.wedge_after_exchanges = -1;  // once
                    faults_.stop_taking_bytes = true;
                    wedge_now = true;
                }
            }
            if (booting) {
                pending.clear();  // whatever reached the loader was the loader's
            }
            if (wedge_now) {
                break;  // nothing more is taken; the run loop fills the buffers
            }
        }
        // Checked after the complete commands were taken out, so a long run of short commands in
        // one read isn't mistaken for an endless one.
        if (pending.size() > max_command_bytes) {
            pending.clear();
        }
    }
}

}  // namespace ovrel::tools
