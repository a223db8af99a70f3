// The loader's reply waits: the ESC reply, the DLE acknowledgement and the
// handshake's connect reply, each parsed byte by byte inside wait_for_reply
// over a scripted sequence of reads.
//
// Input: byte 0 chooses the parser (modulo 3: ESC reply, DLE acknowledgement,
// connect reply), whether the deadline has already passed (bit value 3) and
// what the handshake knew before this try (the rest: version 180, 181 or 182,
// transfer at 115200 or 57600). The rest is a read script (fuzz_check.h);
// when it ends the port breaks, so that every wait ends without waiting for
// its real deadline.
//
// Checked against a model of each reply written from its byte rules: the
// result (ok, fail, timeout), whether the port was found broken, how many
// reads the wait made, and, for the connect reply, the loader version, build
// and transfer speed it leaves.

#include "fuzz/fuzz_check.h"
#include "loader/replies.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using ovrel::serialResponse;
using ovrel::loader::LoaderInfo;
using Read = ovrel::fuzz::ScriptedRead;

enum class Kind { esc, dle, connect };
enum class Step { more, ok, fail };

// One reply's rules, byte by byte, positions from 1.
struct Model {
    Kind kind;
    LoaderInfo info;
    unsigned position = 1;
    unsigned length = 0;

    Step feed(std::uint8_t b) {
        switch (kind) {
        case Kind::esc:
            if (position == 1 && b != 0x1B) return Step::fail;
            if (position == 2 && b != 0xA6) return Step::fail;
            if (position == 3) length = b;
            if (position >= 4 && position == length + 2) return Step::ok;
            ++position;
            return Step::more;
        case Kind::dle:
            if (position == 1 && b != 0x10) return Step::fail;
            if (position == 2 && b != 0x06) return Step::fail;
            if (position == 3) return Step::ok;
            ++position;
            return Step::more;
        case Kind::connect:
            if (position == 1 && b != 0x1B) return Step::more;  // noise before the reply
            if (position == 2 && b != 0xA6) return Step::more;
            if (position == 3) length = b;
            if (position == 5) version(b);
            if (position == 15) info.boot_build = b;
            if (position == 16) {
                info.boot_build = static_cast<std::uint16_t>(info.boot_build | (b << 8));
                if (info.boot_version == 181 && info.boot_build >= 368 && info.boot_build <= 371) {
                    info.boot_speed = 57600;
                }
            }
            // The positions read for a value are never the end.
            const bool value_position = position <= 5 || position == 15 || position == 16;
            if (!value_position && position == length + 2) return Step::ok;
            ++position;
            return Step::more;
        }
        return Step::fail;
    }

    void version(std::uint8_t b) {
        switch (b) {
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
            info.boot_version = 181;
            info.boot_speed = 57600;
            break;
        default: break;
        }
    }
};

struct Outcome {
    serialResponse result = serialResponse::timeout;
    bool port_failed = false;
    std::size_t reads = 0;
};

// Feeds one read to the model; ok or fail when it decided.
Step feed_read(Model& m, const std::string& data) {
    for (const char c : data) {
        const Step s = m.feed(static_cast<std::uint8_t>(c));
        if (s != Step::more) return s;
    }
    return Step::more;
}

Outcome run_model(Model& m, const std::vector<Read>& script, bool late) {
    auto read_at = [&](std::size_t r) { return r < script.size() ? script[r] : Read{Read::broken, {}}; };
    if (late) {
        // The first pass finds the deadline passed: only the handshake reads
        // once more, with the speed already fallen back to 57600.
        if (m.kind != Kind::connect) return {serialResponse::timeout, false, 0};
        m.info.boot_speed = 57600;
        const Read read = read_at(0);
        if (read.kind == Read::broken) return {serialResponse::fail, true, 1};
        const Step s = read.kind == Read::bytes ? feed_read(m, read.data) : Step::more;
        return {s == Step::ok ? serialResponse::ok : serialResponse::timeout, false, 1};
    }
    for (std::size_t r = 0;; ++r) {
        const Read read = read_at(r);
        if (read.kind == Read::broken) return {serialResponse::fail, true, r + 1};
        if (read.kind == Read::nothing) continue;
        const Step s = feed_read(m, read.data);
        if (s == Step::ok) return {serialResponse::ok, false, r + 1};
        if (s == Step::fail) return {serialResponse::fail, false, r + 1};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Kind kind = static_cast<Kind>(data[0] % 3);
    const bool late = (data[0] / 3) % 2 == 1;
    const unsigned before = (data[0] / 6) % 6;
    LoaderInfo start;
    start.boot_version = 180 + static_cast<int>(before % 3);
    start.boot_speed = before < 3 ? 115200 : 57600;
    const std::vector<Read> script = ovrel::fuzz::read_script(data + 1, size - 1);

    std::size_t reads = 0;
    const ovrel::ReadChunk read_chunk = [&] {
        ovrel::Received received;
        const Read read = reads < script.size() ? script[reads] : Read{Read::broken, {}};
        ++reads;
        FUZZ_CHECK(reads <= script.size() + 1, "the wait read on after the port broke");
        if (read.kind == Read::broken) {
            received.port_failed = true;
        } else if (read.kind == Read::bytes) {
            received.result = serialResponse::ok;
            received.chunk = ovrel::platform::Bytes(read.data.begin(), read.data.end());  // read raw
        }
        return received;
    };

    LoaderInfo info = start;
    std::unique_ptr<ovrel::loader::ReplyParser> parser;
    switch (kind) {
    case Kind::esc: parser = std::make_unique<ovrel::loader::EscReplyParser>(); break;
    case Kind::dle: parser = std::make_unique<ovrel::loader::DleAckParser>(); break;
    case Kind::connect: parser = std::make_unique<ovrel::loader::ConnectReplyParser>(info); break;
    }
    // Not late: an hour, which no scripted wait comes near; late: passed at once.
    const ovrel::loader::WaitResult got = ovrel::loader::wait_for_reply(read_chunk, *parser, late ? 0.0 : 3600.0);

    Model model{kind, start};
    const Outcome want = run_model(model, script, late);
    const std::string what = "parser " + std::to_string(static_cast<int>(kind)) + (late ? " late" : "");
    FUZZ_CHECK(got.result == want.result,
               what + ": result " + ovrel::to_string(got.result) + ", model " + ovrel::to_string(want.result));
    FUZZ_CHECK(got.port_failed == want.port_failed, what + ": port_failed");
    FUZZ_CHECK(reads == want.reads,
               what + ": " + std::to_string(reads) + " reads, model " + std::to_string(want.reads));
    if (kind == Kind::connect) {
        FUZZ_CHECK(info.boot_version == model.info.boot_version,
                   what + ": version " + std::to_string(info.boot_version));
        FUZZ_CHECK(info.boot_speed == model.info.boot_speed, what + ": speed " + std::to_string(info.boot_speed));
        FUZZ_CHECK(info.boot_build == model.info.boot_build, what + ": build " + std::to_string(info.boot_build));
        FUZZ_CHECK(info.boot_speed == 57600 || info.boot_speed == 115200, "transfer speed");
        FUZZ_CHECK(info.boot_version >= 180 && info.boot_version <= 182, "loader version");
    }
    return 0;
}
