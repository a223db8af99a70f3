#include "module_link/settings_sanitiser.h"

#include "common/diagnostics.h"
#include "module_link/cfg.h"
#include "module_link/utf8.h"

#include <optional>
#include <vector>

namespace ovrel::sanitiser {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_digit_or_space(char32_t c) { return (c >= U'0' && c <= U'9') || is_white_space(c); }
bool is_format_digit(char32_t c) { return c >= U'0' && c <= U'3'; }
bool is_ascii_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || (c >= U'0' && c <= U'9'); }

bool whole_field_of(std::string_view field, bool (*allowed)(char32_t)) {
    std::u32string text = decode_utf8(field);
    if (!text.empty() && text.back() == U'\n') {
        text.pop_back();
    }
    if (text.empty()) {
        return false;
    }
    for (char32_t c : text) {
        if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

std::string trim_white_space(std::string_view field) {
    const std::u32string text = decode_utf8(field);
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_white_space(text[begin])) ++begin;
    while (end > begin && is_white_space(text[end - 1])) --end;
    return encode_utf8(std::u32string_view(text).substr(begin, end - begin));
}

namespace {

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

// A character of a run: neither white space, nor a parenthesis, nor an angle bracket.
bool is_run_char(char32_t c) { return !is_white_space(c) && c != U'(' && c != U')' && c != U'<' && c != U'>'; }

bool is_final_char(char32_t c) {
    if (is_white_space(c)) {
        return false;
    }
    static constexpr std::u32string_view excluded = U"`!()[]{};:'\".,<>?\u00AB\u00BB\u201C\u201D\u2018\u2019";
    return excluded.find(c) == std::u32string_view::npos;
}

// A bracketed group starting at `pos` (which holds "("): runs and groups of one
// run, then ")". No run character is a parenthesis, so a group can end in one
// place only. Gives the position after its ")".
std::optional<std::size_t> group_end(const std::u32string& s, std::size_t pos) {
    std::size_t i = pos + 1;
    while (i < s.size()) {
        const char32_t c = s[i];
        if (c == U')') {
            return i + 1;
        }
        if (is_run_char(c)) {
            ++i;
            continue;
        }
        if (c != U'(') {
            return std::nullopt;  // white space or an angle bracket
        }
        std::size_t j = i + 1;
        while (j < s.size() && is_run_char(s[j])) ++j;
        if (j == i + 1 || j >= s.size() || s[j] != U')') {
            return std::nullopt;
        }
        i = j + 1;
    }
    return std::nullopt;
}

bool starts_with_ci(const std::u32string& s, std::u32string_view word) {
    if (s.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (ascii_lower(s[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// Every position where a prefix alternative can end.
std::vector<std::size_t> prefix_ends(const std::u32string& s) {
    std::vector<std::size_t> ends;
    if (starts_with_ci(s, U"https://")) ends.push_back(8);
    if (starts_with_ci(s, U"http://")) ends.push_back(7);
    if (starts_with_ci(s, U"www")) ends.push_back(3);
    if (!s.empty() && is_ascii_letter(s[0])) ends.push_back(1);
    // Up to three digits and a dot (no digit at all cannot pass the word
    // boundary, since the field would begin with the dot).
    for (std::size_t k = 1; k <= 3 && k < s.size() && is_ascii_digit(s[k - 1]); ++k) {
        if (s[k] == U'.') {
            ends.push_back(k + 1);
            break;
        }
    }
    // [a-z0-9.-]+ "." [a-z]{2,4} "/": the dot may be any dot of the leading run
    // but its first character.
    auto in_domain = [](char32_t c) { return is_ascii_alnum(c) || c == U'.' || c == U'-'; };
    for (std::size_t dot = 1; dot < s.size() && in_domain(s[dot - 1]); ++dot) {
        if (s[dot] != U'.') {
            continue;
        }
        std::size_t letters = 0;
        while (letters < 5 && dot + 1 + letters < s.size() && is_ascii_letter(s[dot + 1 + letters])) ++letters;
        for (std::size_t m = 2; m <= 4 && m <= letters; ++m) {
            const std::size_t slash = dot + 1 + m;
            if (slash < s.size() && s[slash] == U'/') {
                ends.push_back(slash + 1);
            }
        }
    }
    return ends;
}

}  // namespace

bool matches_host_name(std::string_view field) {
    const std::u32string s = decode_utf8(field);
    const std::size_t n = s.size();
    if (n == 0 || !(is_ascii_alnum(s[0]) || s[0] == U'_')) {
        return false;  // the word boundary
    }
    // start[p]: a piece may begin at p (after the prefix, or after a piece).
    // after_piece[p]: at least one piece ends at p, so the final piece may begin here.
    std::vector<char> start(n + 1, 0);
    std::vector<char> after_piece(n + 1, 0);
    for (std::size_t p : prefix_ends(s)) start[p] = 1;

    // Every step moves forward, so one pass in order sees all ways into p
    // before leaving it. `run_open` is true when a run that began at a
    // possible piece start covers every character from there up to p.
    bool run_open = false;
    for (std::size_t p = 0; p <= n; ++p) {
        if (run_open) {
            after_piece[p] = 1;
        }
        if (after_piece[p]) {
            start[p] = 1;
            if (p < n && (is_final_char(s[p]) || (s[p] == U'(' && group_end(s, p)))) {
                return true;
            }
        }
        if (p == n) {
            break;
        }
        if (start[p] && s[p] == U'(') {
            if (auto end = group_end(s, p)) {
                after_piece[*end] = 1;
            }
        }
        run_open = is_run_char(s[p]) && (run_open || start[p]);
    }
    return false;
}

void sanitise(monitor_settings& settings) {
    diag(settings.primary_monitoring_url);
    clean(settings);
}

void clean(monitor_settings& settings) {
    if (!whole_field_of(settings.account_code, is_digit_or_space)) settings.account_code = "0000";
    if (!whole_field_of(settings.monitor_format, is_format_digit)) settings.monitor_format = "1";
    if (!whole_field_of(settings.primary_poll, is_digit_or_space)) settings.primary_poll = "801";
    if (!whole_field_of(settings.secondary_poll, is_digit_or_space)) settings.secondary_poll = "802";
    if (!matches_host_name(settings.primary_monitoring_url)) settings.primary_monitoring_url.clear();
    if (!matches_host_name(settings.secondary_monitoring_url)) settings.secondary_monitoring_url.clear();
    if (!whole_field_of(settings.monitor_user, is_ascii_letter)) settings.monitor_user.clear();
    settings.monitor_pass = trim_white_space(settings.monitor_pass);
    if (!whole_field_of(settings.monitor_pass, is_ascii_alnum)) settings.monitor_pass.clear();
}

}  // namespace ovrel::sanitiser
