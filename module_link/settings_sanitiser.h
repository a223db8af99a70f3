#pragma once

#include <string>
#include <string_view>

namespace ovrel {

struct monitor_settings;

// Checks on the text fields of a monitoring record as read from a module. The
// tests work on characters of UTF-8 text, not on bytes, so that a guillemet or
// a curly quotation mark counts as one character.
namespace sanitiser {

// White space as Unicode text knows it: the ASCII blanks and controls TAB to
// CR and FS to US, NEL, NO-BREAK SPACE, the general-punctuation spaces, the
// line and paragraph separators and the ideographic space.
bool is_white_space(char32_t c);

// True when the field, less one final line feed if it ends with one, is one or
// more characters that `allowed` accepts. The empty field fails.
bool whole_field_of(std::string_view field, bool (*allowed)(char32_t));

bool is_digit_or_space(char32_t c);  // ASCII digit or white space
bool is_format_digit(char32_t c);    // '0' to '3'
bool is_ascii_letter(char32_t c);    // A-Z, a-z
bool is_ascii_alnum(char32_t c);     // A-Z, a-z, 0-9

// Trims white space at both ends.
std::string trim_white_space(std::string_view field);

// The liberal host-name test of a receiver address, matched against the start
// of the field only (case-insensitive):
//   a word boundary (the field begins with a letter, digit or underscore);
//   a prefix: "http://" / "https://", "www", one ASCII letter, up to three
//     digits and a dot, or [a-z0-9.-]+ "." [a-z]{2,4} "/";
//   one or more pieces, each a run of characters other than white space,
//     parentheses and angle brackets, or a bracketed group "(" of such runs and
//     of groups holding one such run ")";
//   a final piece: a bracketed group, or one character that is neither white
//     space nor any of ` ! ( ) [ ] { } ; : ' " . , < > ? « » “ ” ‘ ’.
// Runs in time linear in the field's length.
bool matches_host_name(std::string_view field);

// Puts the fallback value in place of every field that fails its test:
// account code "0000", format "1", poll codes "801" and "802", host names,
// user and password empty; a password that passes loses its surrounding blanks.
// Writes the primary host name, as it was read, on a diagnostic line first.
void sanitise(monitor_settings& settings);
// sanitise without the diagnostic line.
void clean(monitor_settings& settings);

}  // namespace sanitiser
}  // namespace ovrel
