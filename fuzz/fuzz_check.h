#pragma once

// Shared by the fuzz targets: an invariant check that stops the run with a
// readable message (libFuzzer then keeps the input under its artifact prefix),
// and standard output sent to /dev/null, since the code under test writes a
// diagnostic line per parse and the terminal would otherwise be the bottleneck.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ovrel::fuzz {

[[noreturn]] inline void invariant_broken(const char* file, int line, const char* condition, std::string_view what) {
    std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n  %.*s\n", file, line, condition,
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void silence_stdout() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::fprintf(stderr, "cannot send standard output to /dev/null\n");
    }
}

// Bytes as hex, for messages.
inline std::string hex(std::string_view bytes, std::size_t limit = 64) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    if (bytes.size() > limit) out += " ...";
    return out;
}

// The CR LF newline mode of the receive step, written again so that models do
// not lean on the code under test: each CR LF pair within one read becomes LF.
inline std::string crlf_to_lf(std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
            out += '\n';
            ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

// A scripted read of a serial port, for the reply waits. Input layout shared
// by the targets that use it: a header byte, then data:
//   0xFF                   the port breaks (cable pulled)
//   header with bit 6 set  a read that brings nothing (the other side is silent)
//   otherwise              a read of (header & 0x3F) bytes that follow
struct ScriptedRead {
    enum Kind { bytes, nothing, broken } kind = nothing;
    std::string data;
};

inline std::vector<ScriptedRead> read_script(const std::uint8_t* data, std::size_t size) {
    std::vector<ScriptedRead> script;
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t header = data[i++];
        if (header == 0xFF) {
            script.push_back({ScriptedRead::broken, {}});
        } else if (header & 0x40) {
            script.push_back({ScriptedRead::nothing, {}});
        } else {
            const std::size_t n = std::min<std::size_t>(header & 0x3F, size - i);
            // A read with bytes never brings zero of them: such an item is a silent read.
            script.push_back({n ? ScriptedRead::bytes : ScriptedRead::nothing,
                              std::string(reinterpret_cast<const char*>(data + i), n)});
            i += n;
        }
    }
    return script;
}

}  // namespace ovrel::fuzz

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) ::ovrel::fuzz::invariant_broken(__FILE__, __LINE__, #condition, (what)); \
    } while (0)
