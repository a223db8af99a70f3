// The monitoring sanitiser's field checks, above all the hand-written
// host-name matcher, against the regular expressions they stand for.
//
// Input: the field's bytes, as the link hands them over.
//
// The matcher is compared with std::regex running the host-name pattern
// itself. std::regex knows neither Unicode white space nor the guillemets and
// curly quotation marks, so the field is first mapped, character by
// character, onto stand-ins that the pattern treats alike: every white-space
// character becomes a blank, « » “ ” ‘ ’ become '?', other non-ASCII and
// control characters become '#'. The regex engine backtracks, so the
// comparison runs on fields of up to regex_limit characters; the matcher
// alone runs on all of them (it claims linear time: a slow input shows up as
// a libFuzzer time-out). The whole-field checks are compared with their
// patterns the same way, and trim_white_space must leave no white space at
// either end and change nothing inside.

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_reference.h"
#include "module_link/settings_sanitiser.h"

#include <cstdint>
#include <regex>
#include <string>

namespace {

// White space as Unicode text knows it, written out again here.
bool white(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string stand_ins(const std::u32string& text) {
    std::string out;
    for (const char32_t c : text) {
        if (white(c))
            out += ' ';
        else if (c == U'\u00AB' || c == U'\u00BB' || c == U'\u201C' || c == U'\u201D' || c == U'\u2018' ||
                 c == U'\u2019')
            out += '?';
        else if (c > 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += '#';
    }
    return out;
}

const std::regex& host_pattern() {
    // The word boundary, the prefix, one or more pieces, the final piece;
    // matched at the start of the field only. Written with single characters
    // where the pattern has runs ([^\s()<>]+ repeated): a run of runs is a
    // run, so the language is the same, but the nested repetition would send
    // a backtracking engine into exponential time on a "(" left open.
    static const std::regex pattern(R"(\b(?:https?://|www|[a-z]|\d{0,3}[.]|[a-z0-9.\-]+[.][a-z]{2,4}/))"
                                    R"((?:[^\s()<>]|\((?:[^\s()<>]|(?:\([^\s()<>]+\)))*\))+)"
                                    R"((?:\((?:[^\s()<>]|(?:\([^\s()<>]+\)))*\)|[^\s`!()\[\]{};:'".,<>?]))",
                                    std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return pattern;
}

// Longest field compared with std::regex, in characters: its engine recurses
// per character and backtracks, which costs more than the fuzzing gains on
// longer fields; the structure of the pattern shows within this length.
constexpr std::size_t regex_limit = 40;

bool regex_host(const std::string& mapped) {
    return std::regex_search(mapped, host_pattern(), std::regex_constants::match_continuous);
}

// A whole-field check: the field, less one final line feed (the caller
// removes it), matches the character class whole.
bool regex_whole(const std::string& mapped, const std::regex& pattern) { return std::regex_match(mapped, pattern); }

const std::regex digits_or_blanks(R"([\s\d]+)");
const std::regex format_digits("[0-3]+");
const std::regex letters("[A-Za-z]+");
const std::regex letters_and_digits("[A-Za-z0-9]+");

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ovrel::fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrel::sanitiser;
    const std::string field(reinterpret_cast<const char*>(data), size);
    const std::u32string text = ovrel::fuzz::reference_decode(field);

    const bool host = matches_host_name(field);
    if (text.size() <= regex_limit) {
        const std::string mapped = stand_ins(text);
        FUZZ_CHECK(host == regex_host(mapped), std::string("host-name matcher says ") + (host ? "yes" : "no") +
                                                   " for [" + mapped + "] " + ovrel::fuzz::hex(field));

        std::u32string less_lf = text;
        if (!less_lf.empty() && less_lf.back() == U'\n') less_lf.pop_back();
        const std::string body = stand_ins(less_lf);
        FUZZ_CHECK(whole_field_of(field, is_digit_or_space) == regex_whole(body, digits_or_blanks), "digits or blanks");
        FUZZ_CHECK(whole_field_of(field, is_format_digit) == regex_whole(body, format_digits), "format digits");
        FUZZ_CHECK(whole_field_of(field, is_ascii_letter) == regex_whole(body, letters), "letters");
        FUZZ_CHECK(whole_field_of(field, is_ascii_alnum) == regex_whole(body, letters_and_digits),
                   "letters and digits");
    }

    const std::string trimmed = trim_white_space(field);
    const std::u32string t = ovrel::fuzz::reference_decode(trimmed);
    FUZZ_CHECK(ovrel::fuzz::is_valid_utf8(trimmed), ovrel::fuzz::hex(trimmed));
    FUZZ_CHECK(t.empty() || (!white(t.front()) && !white(t.back())), "white space left at an end");
    FUZZ_CHECK(text.find(t) != std::u32string::npos, "trimming changed the inside of the field");
    std::size_t begin = 0, end = text.size();
    while (begin < end && white(text[begin])) ++begin;
    while (end > begin && white(text[end - 1])) --end;
    FUZZ_CHECK(t == text.substr(begin, end - begin), "trimmed more or less than the white space at the ends");
    return 0;
}
