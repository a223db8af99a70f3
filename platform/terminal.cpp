#include "platform/terminal.h"

namespace ovrel {

platform::Bytes NewlineTranslator::translate(const platform::Bytes& chunk) {
    platform::Bytes out;
    out.reserve(chunk.size() + 1);
    std::size_t i = 0;
    if (held_cr_) {
        held_cr_ = false;
        if (!chunk.empty() && chunk[0] == '\n') {
            out.push_back('\n');
            i = 1;
        } else {
            out.push_back('\r');
        }
    }
    for (; i < chunk.size(); ++i) {
        const std::uint8_t byte = chunk[i];
        if (byte == '\r') {
            if (mode_ == NEWLINE_CR) {
                out.push_back('\n');
                continue;
            }
            if (mode_ == NEWLINE_CRLF) {
                if (i + 1 == chunk.size()) {
                    held_cr_ = true;  // its LF may come with the next read
                    break;
                }
                if (chunk[i + 1] == '\n') {
                    out.push_back('\n');
                    ++i;
                    continue;
                }
            }
        }
        out.push_back(byte);
    }
    return out;
}

platform::Bytes NewlineTranslator::release() {
    if (!held_cr_) return {};
    held_cr_ = false;
    return {'\r'};
}

namespace {

// One read: everything waiting, or one byte within the read time-out.
Received read_once(platform::SerialPort& port, platform::Bytes& raw) {
    Received received;
    const platform::ReadStatus status = port.read_waiting_or_one(raw);
    if (status != platform::ReadStatus::data) {
        received.port_failed = status == platform::ReadStatus::port_error;
        return received;
    }
    received.result = serialResponse::ok;
    return received;
}

}  // namespace

Received receive(platform::SerialPort& port, NewlineTranslator& newlines) {
    platform::Bytes raw;
    Received received = read_once(port, raw);
    if (received.result == serialResponse::ok) {
        received.chunk = newlines.translate(raw);
    } else if (received.port_failed) {
        newlines.reset();
    } else {
        received.chunk = newlines.release();
    }
    return received;
}

Received receive_raw(platform::SerialPort& port) {
    platform::Bytes raw;
    Received received = read_once(port, raw);
    if (received.result == serialResponse::ok) received.chunk = std::move(raw);
    return received;
}

}  // namespace ovrel
