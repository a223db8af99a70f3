/*
 * Sends a command's results either to a terminal as escaped text or to a script as one JSON
 * object. In JSON mode messages and asides gather in messages_ until succeed() or fail() merges
 * them with result_ and prints the object. In human mode text goes out at once, flushed. Data
 * bypasses both the escaping and the object.
 */
#include "app/cli/output.h"

#include <algorithm>
#include <ostream>

namespace ovrel::cli {

namespace {

// Strips every trailing CR and LF, since callers add their own line end or store the text in JSON.
std::string without_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string hex_escape(unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    return std::string("\\x") + digits[(value >> 4) & 0xF] + digits[value & 0xF];
}

}  // namespace

std::string shown_on_terminal(std::string_view text, bool keep_line_ends) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed, bytes from 0x80 up would be negative and pass
        // the c < 0x20 test, escaping all UTF-8 text.
        const auto c = static_cast<unsigned char>(text[i]);
        const bool kept_as_is = c == '\t' || (keep_line_ends && c == '\n');
        if (!kept_as_is && (c < 0x20 || c == 0x7F)) {
            out += hex_escape(c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control in UTF-8 (U+0080 to U+009F): some terminals take
            // U+009B as the start of an escape sequence.
            out += hex_escape(0xC2);
            // The increment consumes the second byte too: C2 9B comes out as \xc2\x9b.
            out += hex_escape(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

Output::Output(bool json, std::ostream& out, std::ostream& err) : json_(json), out_(out), err_(err) {}

void Output::line(const std::string& text) {
    if (!json_) out_ << shown_on_terminal(text, false) << '\n' << std::flush;
}

void Output::message(const std::string& text) {
    if (json_) {
        messages_.push_back(without_line_end(text));
    } else {
        out_ << shown_on_terminal(without_line_end(text), true) << '\n' << std::flush;
    }
}

void Output::note(const std::string& text) {
    if (!json_) err_ << shown_on_terminal(text, false) << '\n' << std::flush;
}

void Output::aside(const std::string& text) {
    // Recorded before the mode is looked at, so said_aside() works in both; it matches the exact
    // text, line end included.
    asides_.push_back(text);
    if (json_) {
        message(text);
        return;
    }
    std::string shown = shown_on_terminal(text, true);
    if (!shown.empty() && shown.back() != '\n') shown += '\n';
    err_ << shown << std::flush;
}

bool Output::said_aside(const std::string& text) const {
    return std::find(asides_.begin(), asides_.end(), text) != asides_.end();
}

void Output::data(const std::string& text) {
    gave_data_ = true;
    out_ << text << std::flush;
}

int Output::succeed() {
    // Once data() has been called, an object here would mix with the command's rows. fail() does
    // not test gave_data_, so a failure still prints its object.
    if (json_ && !own_lines_ && !gave_data_) {
        nlohmann::json object = {{"ok", true}};
        if (!messages_.empty()) object["messages"] = messages_;
        object.update(result_);
        out_ << dump_json(object) << '\n' << std::flush;
    }
    return static_cast<int>(ExitStatus::ok);
}

int Output::fail(const Failure& failure) {
    if (json_ && own_lines_) return static_cast<int>(failure.status);
    if (json_) {
        nlohmann::json object = {
            {"ok", false}, {"status", static_cast<int>(failure.status)}, {"error", kind_word(failure.status)}};
        for (const std::string& text : failure.messages) messages_.push_back(without_line_end(text));
        object["messages"] = messages_;
        object.update(result_);
        // The update lets members of result_ replace those set above; "ok" is set again so that a
        // failure cannot read as success.
        object["ok"] = false;
        out_ << dump_json(object) << '\n' << std::flush;
    } else {
        for (const std::string& text : failure.messages) {
            err_ << shown_on_terminal(without_line_end(text), true) << '\n';
        }
        err_ << std::flush;
    }
    return static_cast<int>(failure.status);
}

std::string dump_json(const nlohmann::json& value) {
    // The library's default handler throws on invalid UTF-8; this one substitutes U+FFFD.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ovrel::cli
