/*
 * Builds the texts that describe a firmware release and compares a module's version reply with a
 * release name. The short line and the full details share the same date and size text and the same
 * cleaned note; the line then keeps only the note's first line, cut to a limit. Parts that are
 * absent or malformed drop out together with their separators.
 */
#include "app/workflow/firmware_release.h"

#include "common/trimmed.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ovrel {

namespace {

constexpr std::size_t line_note_limit = 80;

bool is_iso_date(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    // The loop above has shown both pairs to be digits, so stoi cannot throw.
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string size_text(std::uint64_t bytes) {
    char buffer[32];
    if (bytes < 1024) {
        std::snprintf(buffer, sizeof buffer, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        // Adding 512 rounds to the nearest KB: 1535 bytes give 1 KB, 1536 give 2 KB.
        std::snprintf(buffer, sizeof buffer, "%llu KB", static_cast<unsigned long long>((bytes + 512) / 1024));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    }
    return buffer;
}

// The note as the cloud sent it may carry control characters; they are shown
// as spaces (line breaks kept, CRs dropped), and the ends trimmed.
std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Where char is signed, the bytes of a UTF-8 character beyond ASCII are negative and would
        // pass for control characters below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r') continue;  // of a CR LF line end
        if (c == '\n') {
            out += '\n';
        } else if (u < 0x20 || u == 0x7f) {
            out += ' ';
        } else {
            out += c;
        }
    }
    const auto first = out.find_first_not_of(" \n");
    // Nothing but blanks and line breaks: substr would throw on npos.
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \n") - first + 1);
}

// Cuts at a character boundary of UTF-8 text.
std::string shortened(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[cut] is the first byte dropped. While it is a continuation byte, the cut moves back to
    // the character's lead byte: with limit 80 and a two-byte character at 79 and 80, it ends at
    // 79. The limit counts bytes, and the dots come on top.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

std::string date_and_size(const FirmwareRelease& release) {
    std::string out;
    if (is_iso_date(release.released_date)) out = "Released " + release.released_date;
    // Tests whether a size was given, not its value: a given 0 shows as "0 bytes".
    if (release.size_bytes) out += (out.empty() ? "" : ", ") + size_text(*release.size_bytes);
    return out;
}

}  // namespace

std::string release_line(const FirmwareRelease& release) {
    std::string out = date_and_size(release);
    const std::string note = printable(release.release_note);
    // Without a line break find gives npos and the whole note is taken. As printable() has trimmed
    // the front, this is empty only when the note is.
    const std::string first_line = note.substr(0, note.find('\n'));
    if (!first_line.empty()) {
        out += (out.empty() ? "" : ". ") + std::string("What's new: ") + shortened(first_line, line_note_limit);
    }
    return out;
}

std::string release_details(const FirmwareRelease& release) {
    const std::string facts = date_and_size(release);
    std::string note = printable(release.release_note);
    if (facts.empty()) return note;
    return note.empty() ? facts : facts + "\n\n" + note;
}

bool is_same_version(const std::string& module_reply, const std::string& version_name) {
    return trimmed(module_reply) == version_name;
}

}  // namespace ovrel
