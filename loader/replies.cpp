/*
 * Recognises the boot loader's replies in a stream of bytes and limits the wait for them.
 * wait_for_reply takes chunks from a port or another source and feeds them byte by byte to one
 * parser, whose answer decides whether the wait goes on. A parser keeps its place between calls
 * and has no reset, so a new wait needs a new parser. The connect parser also writes what it reads
 * into the caller's LoaderInfo.
 */
#include "loader/replies.h"

#include "common/deadline.h"
#include "loader/frames.h"

namespace ovrel::loader {

ParseStep EscReplyParser::feed(std::uint8_t byte) {
    switch (position_) {
    case 1:
        if (byte != ESC) {
            return ParseStep::fail;
        }
        break;
    case 2:
        if (byte != from_loader) {
            return ParseStep::fail;
        }
        break;
    case 3: length_ = byte; break;
    default:
        // With L = 4 the reply ends at position 6, six bytes in all. The bytes after L are
        // counted, not compared.
        if (position_ == length_ + 2) {
            return ParseStep::ok;
        }
        break;
    }
    ++position_;
    return ParseStep::more;
}

ParseStep DleAckParser::feed(std::uint8_t byte) {
    switch (position_) {
    case 1:
        if (byte != DLE) {
            return ParseStep::fail;
        }
        break;
    case 2:
        if (byte != ACK) {
            return ParseStep::fail;
        }
        break;
    default: return ParseStep::ok;
    }
    ++position_;
    return ParseStep::more;
}

// Apart from 0x00 the byte is the version itself: 0xB4 is 180. For 1.81 the speed is provisional,
// as ConnectReplyParser may lower it once the build has arrived.
void apply_version_byte(LoaderInfo& info, std::uint8_t version_byte) {
    switch (version_byte) {
    case 0xB4:
        info.boot_version = 180;
        info.boot_speed = 57600;
        break;
    case 0xB5:
        info.boot_version = 181;
        info.boot_speed = 115200;
        break;
    case 0xB6:
        info.boot_version = 182;
        info.boot_speed = 115200;
        break;
    case 0x00:
        // A loader that reports version 0 is a 1.81 held to 57600.
        info.boot_version = 181;
        info.boot_speed = 57600;
        break;
    default: break;  // unknown: go on with what is known so far
    }
}

// Skipped bytes return before position_ moves: in 00 1B 55 A6 the ESC is position 1 and A6 is
// position 2.
ParseStep ConnectReplyParser::feed(std::uint8_t byte) {
    switch (position_) {
    case 1:
        if (byte != ESC) {
            return ParseStep::more;  // noise before the reply
        }
        break;
    case 2:
        if (byte != from_loader) {
            return ParseStep::more;
        }
        break;
    case 3: length_ = byte; break;
    case 4: break;
    case 5: apply_version_byte(info_, byte); break;
    case 15: info_.boot_build = byte; break;
    case 16:
        // Bytes 0x70 and 0x01 give 112 + 1 * 256 = 368. The speed rule has to run here, after byte
        // 5, because 0xB5 sets 115200 there.
        info_.boot_build = static_cast<std::uint16_t>(info_.boot_build + byte * 256);
        // 1.81 builds 368 to 371 transfer at 57600 only.
        if (info_.boot_version == 181 && info_.boot_build >= 368 && info_.boot_build <= 371) {
            info_.boot_speed = 57600;
        }
        break;
    default:
        if (position_ == length_ + 2) {
            return ParseStep::ok;
        }
        break;
    }
    ++position_;
    return ParseStep::more;
}

WaitResult wait_for_reply(platform::SerialPort& port, ReplyParser& parser, double seconds, const Clock& clock) {
    return wait_for_reply([&] { return receive_raw(port); }, parser, seconds, clock);
}

WaitResult wait_for_reply(const ReadChunk& read_chunk, ReplyParser& parser, double seconds, const Clock& clock) {
    const ovrel::timeout deadline(seconds, clock);
    for (;;) {
        // Checked once per pass, so a read begun in time is still parsed in full. With a 1 s
        // deadline and a 2 s read time-out, a silent port is first found late at about 2 s.
        const bool late = deadline.is_timeout();
        if (late) {
            parser.deadline_passed();
            if (!parser.reads_once_after_deadline()) {
                return {serialResponse::timeout, false};
            }
        }
        const Received received = read_chunk();
        if (received.port_failed) {
            return {serialResponse::fail, true};
        }
        for (const std::uint8_t byte : received.chunk) {
            const ParseStep step = parser.feed(byte);
            if (step == ParseStep::ok) {
                return {serialResponse::ok, false};
            }
            if (step == ParseStep::fail) {
                return {serialResponse::fail, false};
            }
        }
        // A pass that began in time loops again, even after an empty chunk; a late one ends here,
        // which limits the extra read to one.
        if (late) {
            return {serialResponse::timeout, false};
        }
    }
}

}  // namespace ovrel::loader
