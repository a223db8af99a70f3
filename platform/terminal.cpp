#include "platform/terminal.h"

namespace ovrel {

platform::Bytes translate_newlines(const platform::Bytes& chunk, NewlineMode mode) {
    platform::Bytes out;
    out.reserve(chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const std::uint8_t byte = chunk[i];
        if (byte == '\r') {
            if (mode == NEWLINE_CR) {
                out.push_back('\n');
                continue;
            }
            if (mode == NEWLINE_CRLF && i + 1 < chunk.size() && chunk[i + 1] == '\n') {
                out.push_back('\n');
                ++i;
                continue;
            }
        }
        out.push_back(byte);
    }
    return out;
}

Received receive(platform::SerialPort& port, const TerminalSetup& settings) {
    Received received;
    platform::Bytes raw;
    const platform::ReadStatus status = port.read_waiting_or_one(raw);
    if (status != platform::ReadStatus::data) {
        received.port_failed = status == platform::ReadStatus::port_error;
        return received;
    }
    received.result = serialResponse::ok;
    received.chunk = translate_newlines(raw, settings.newline);
    return received;
}

}  // namespace ovrel
