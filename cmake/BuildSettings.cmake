# Settings of the build. The program has no configuration file, command line or
# environment variable: every site-specific value is fixed here and compiled in
# through one generated header. Values are checked for form and length; a bad
# value stops the configure step with a message that names the variable and never
# repeats the value, since several of them are secrets.
#
# The defaults are placeholders: they let the project build and test, and they
# work with the local test cloud and the virtual module, not with real devices.

set(OVREL_AUTH_BASE_URL "https://auth.example.invalid" CACHE STRING
    "Base address of the authentication service (https://host[:port][/])")
set(OVREL_DEVICE_BASE_URL "https://device.example.invalid" CACHE STRING
    "Base address of the device service (https://host[:port][/])")
set(OVREL_SIGNUP_URL "https://signup.example.invalid/" CACHE STRING
    "Address of the account sign-up page")
set(OVREL_CLIENT_ID "0123456789abcdef0123456789abcdef" CACHE STRING
    "Client id sent as the API key: 32 lower-case hex characters")
set(OVREL_CLIENT_SECRET "fedcba9876543210fedcba9876543210" CACHE STRING
    "Client secret that keys request signatures: 32 lower-case hex characters")
set(OVREL_KSV_KEY "000102030405060708090a0b0c0d0e0f" CACHE STRING
    "AES-128 key of firmware packages: 32 hex characters")
# Placeholder scramble table: the byte sequence 00 01 02 ... ff 00 01.
set(_ovrel_default_table "")
foreach(_i RANGE 0 257)
  math(EXPR _b "${_i} % 256" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${_b}" 2 -1 _h)
  string(LENGTH "${_h}" _l)
  if(_l EQUAL 1)
    set(_h "0${_h}")
  endif()
  string(APPEND _ovrel_default_table "${_h}")
endforeach()
set(OVREL_LOADER_SCRAMBLE_TABLE "${_ovrel_default_table}" CACHE STRING
    "Boot loader scramble table: 258 bytes as 516 hex characters")
set(OVREL_LOADER_CONNECT_BLOCK "0001020304050607" CACHE STRING
    "Boot loader connect parameter block: 8 bytes as 16 hex characters")
set(OVREL_NETWORK_PASSWORD "123456" CACHE STRING
    "Starting value of the network record's password: 6 decimal digits")
set(OVREL_EXTRA_CA_FILE "" CACHE FILEPATH
    "PEM file with certificates trusted besides the system store (empty: none)")
# ON only in builds for the demo and the tests, whose virtual module is a
# pseudo-terminal; a product build lists real serial ports only.
set(OVREL_LIST_PSEUDO_TERMINALS OFF CACHE BOOL
    "List the user's free pseudo-terminals as serial ports (Linux; demo and test builds only)")

function(_ovrel_require name pattern what)
  if(NOT "${${name}}" MATCHES "${pattern}")
    message(FATAL_ERROR "Build setting ${name} is invalid: it must be ${what}.")
  endif()
endfunction()

_ovrel_require(OVREL_AUTH_BASE_URL "^https://[A-Za-z0-9.-]+(:[0-9]+)?/?$"
               "an https:// address of a host, optional port and optional trailing /")
_ovrel_require(OVREL_DEVICE_BASE_URL "^https://[A-Za-z0-9.-]+(:[0-9]+)?/?$"
               "an https:// address of a host, optional port and optional trailing /")
_ovrel_require(OVREL_SIGNUP_URL "^https?://[^ \"\\\\]+$" "an http:// or https:// address without blanks or quotes")
_ovrel_require(OVREL_CLIENT_ID "^[0-9a-f]+$" "32 lower-case hexadecimal characters")
_ovrel_require(OVREL_CLIENT_SECRET "^[0-9a-f]+$" "32 lower-case hexadecimal characters")
_ovrel_require(OVREL_KSV_KEY "^[0-9A-Fa-f]+$" "32 hexadecimal characters")
_ovrel_require(OVREL_LOADER_SCRAMBLE_TABLE "^[0-9A-Fa-f]+$" "516 hexadecimal characters")
_ovrel_require(OVREL_LOADER_CONNECT_BLOCK "^[0-9A-Fa-f]+$" "16 hexadecimal characters")
_ovrel_require(OVREL_NETWORK_PASSWORD "^[0-9][0-9][0-9][0-9][0-9][0-9]$" "exactly 6 decimal digits")
_ovrel_require(OVREL_LIST_PSEUDO_TERMINALS "^(ON|OFF|on|off|On|Off|TRUE|FALSE|true|false|YES|NO|yes|no|1|0)$"
               "ON or OFF")

function(_ovrel_require_length name length)
  string(LENGTH "${${name}}" _len)
  if(NOT _len EQUAL ${length})
    message(FATAL_ERROR "Build setting ${name} is invalid: it must be ${length} characters long.")
  endif()
endfunction()
_ovrel_require_length(OVREL_CLIENT_ID 32)
_ovrel_require_length(OVREL_CLIENT_SECRET 32)
_ovrel_require_length(OVREL_KSV_KEY 32)
_ovrel_require_length(OVREL_LOADER_SCRAMBLE_TABLE 516)
_ovrel_require_length(OVREL_LOADER_CONNECT_BLOCK 16)

if(NOT OVREL_EXTRA_CA_FILE STREQUAL "")
  if(NOT EXISTS "${OVREL_EXTRA_CA_FILE}" OR IS_DIRECTORY "${OVREL_EXTRA_CA_FILE}")
    message(FATAL_ERROR "Build setting OVREL_EXTRA_CA_FILE is invalid: it must name an existing PEM file.")
  endif()
  file(STRINGS "${OVREL_EXTRA_CA_FILE}" _pem_begin REGEX "-----BEGIN CERTIFICATE-----" LIMIT_COUNT 1)
  if(NOT _pem_begin)
    message(FATAL_ERROR "Build setting OVREL_EXTRA_CA_FILE is invalid: the file holds no PEM certificate.")
  endif()
endif()

# "0a1b..." -> "0x0a, 0x1b, ..." for a C++ byte array initialiser.
function(_ovrel_hex_to_initialiser hex out_var)
  string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " _list "${hex}")
  set(${out_var} "${_list}" PARENT_SCOPE)
endfunction()
_ovrel_hex_to_initialiser("${OVREL_KSV_KEY}" OVREL_KSV_KEY_BYTES)
_ovrel_hex_to_initialiser("${OVREL_LOADER_SCRAMBLE_TABLE}" OVREL_LOADER_SCRAMBLE_TABLE_BYTES)
_ovrel_hex_to_initialiser("${OVREL_LOADER_CONNECT_BLOCK}" OVREL_LOADER_CONNECT_BLOCK_BYTES)
if(OVREL_LIST_PSEUDO_TERMINALS)
  set(OVREL_LIST_PSEUDO_TERMINALS_CXX true)
else()
  set(OVREL_LIST_PSEUDO_TERMINALS_CXX false)
endif()

set(OVREL_GENERATED_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
               "${OVREL_GENERATED_INCLUDE_DIR}/ovrel/build_settings.h" @ONLY)
