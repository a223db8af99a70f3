# Writes the C++ file that carries the program's pictures as Base64 text, from
# the committed PNG files. Run by the build (app/gui/CMakeLists.txt) in script
# mode, so that a build needs CMake alone, no image tools:
#   cmake -DICON=icon.png -DLOGO=logo.png "-DLARGE_ICONS=icon-32.png;icon-48.png"
#         -DOUTPUT=pictures_data.cpp -P embed_pictures.cmake
# LARGE_ICONS (the window icon at other sizes, in that order) may be left out,
# and so may LARGE_LOGO (the logo at twice its size, for scaled screens).
# The text is the standard Base64 alphabet with "=" padding, 76 characters a
# line: one C++ string literal per line keeps every literal short.

foreach(_var ICON LOGO OUTPUT)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "embed_pictures.cmake: ${_var} is not given")
  endif()
endforeach()

set(_alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")

# The file as Base64, split into C++ string literal lines of 76 characters.
function(base64_literal_lines file out_var)
  file(READ "${file}" _hex HEX)
  string(LENGTH "${_hex}" _hex_length)
  if(_hex_length EQUAL 0)
    message(FATAL_ERROR "embed_pictures.cmake: ${file} is empty")
  endif()
  # Pad to whole groups of 3 bytes; the padding's characters become "=".
  math(EXPR _tail "(${_hex_length} / 2) % 3")
  set(_padding "")
  if(_tail EQUAL 1)
    string(APPEND _hex "0000")
    set(_padding "==")
  elseif(_tail EQUAL 2)
    string(APPEND _hex "00")
    set(_padding "=")
  endif()

  string(REGEX MATCHALL "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]" _groups "${_hex}")
  set(_text "")
  foreach(_group IN LISTS _groups)
    math(EXPR _bits "0x${_group}")
    foreach(_shift 18 12 6 0)
      math(EXPR _index "(${_bits} >> ${_shift}) & 63")
      string(SUBSTRING "${_alphabet}" ${_index} 1 _char)
      string(APPEND _text "${_char}")
    endforeach()
  endforeach()
  string(LENGTH "${_padding}" _padding_length)
  if(_padding_length GREATER 0)
    string(LENGTH "${_text}" _text_length)
    math(EXPR _kept "${_text_length} - ${_padding_length}")
    string(SUBSTRING "${_text}" 0 ${_kept} _text)
    string(APPEND _text "${_padding}")
  endif()

  string(LENGTH "${_text}" _text_length)
  set(_lines "")
  foreach(_start RANGE 0 ${_text_length} 76)
    if(_start LESS _text_length)
      string(SUBSTRING "${_text}" ${_start} 76 _line)
      string(APPEND _lines "    \"${_line}\"\n")
    endif()
  endforeach()
  set(${out_var} "${_lines}" PARENT_SCOPE)
endfunction()

base64_literal_lines("${ICON}" _icon_lines)
base64_literal_lines("${LOGO}" _logo_lines)
# Names only: the text must not depend on where the tree is, so that builds in
# other trees share their compiled objects.
get_filename_component(_icon_name "${ICON}" NAME)
get_filename_component(_logo_name "${LOGO}" NAME)
set(_names "${_icon_name}, ${_logo_name}")

# One literal per larger icon, each followed by a comma; the array ends with a
# null pointer so that it is never empty.
set(_large_icon_items "")
foreach(_large_icon IN LISTS LARGE_ICONS)
  base64_literal_lines("${_large_icon}" _lines)
  get_filename_component(_name "${_large_icon}" NAME)
  string(APPEND _names ", ${_name}")
  string(APPEND _large_icon_items "    // ${_name}\n${_lines}    ,\n")
endforeach()

set(_large_logo_value "nullptr")
if(DEFINED LARGE_LOGO AND NOT LARGE_LOGO STREQUAL "")
  base64_literal_lines("${LARGE_LOGO}" _lines)
  get_filename_component(_name "${LARGE_LOGO}" NAME)
  string(APPEND _names ", ${_name}")
  set(_large_logo_value "\n${_lines}        ")
endif()

set(_source "// Made at build time by embed_pictures.cmake from ${_names};
// do not edit.
#include \"app/gui/pictures.h\"

#include <iterator>

namespace ovrel::gui {

// 16 x 16 PNG with a palette: the window icon.
const char* const ovrelCloudIconString =
${_icon_lines}    ;

// 800 x 800 RGB PNG: the logo of the splash screen.
const char* const ovrelLogoString =
${_logo_lines}    ;

// The window icon at larger sizes, each a PNG of its own.
namespace {
const char* const large_icons[] = {
${_large_icon_items}    nullptr,
};
}  // namespace

std::span<const char* const> large_icon_strings() { return {large_icons, std::size(large_icons) - 1}; }

// 1600 x 1600 RGB PNG: the logo for screens scaled to 200 %.
const char* large_logo_string() {
    return ${_large_logo_value};
}

}  // namespace ovrel::gui
")

file(WRITE "${OUTPUT}" "${_source}")
