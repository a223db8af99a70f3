#pragma once

// How a field's bytes appear in the form. A text control holds only UTF-8,
// while a module may hold any byte (a receiver password set by another tool
// in Latin-1, say). Each byte that is not part of a UTF-8 character is shown
// as the four characters \xHH, and a backslash that would read as the start
// of such an escape as \x5C, so that the bytes come back exactly from what
// the form showed. Everything else is shown as it is.

#include <string>
#include <string_view>

namespace ovrel::form {

// The bytes as the form shows them: always valid UTF-8.
std::string shown_text(std::string_view bytes);

// The bytes a shown or typed text stands for: each \xHH (either case of hex
// digits) becomes the byte HH; every other character is taken as its UTF-8.
// typed_bytes(shown_text(b)) == b for all bytes b.
std::string typed_bytes(std::string_view text);

}  // namespace ovrel::form
