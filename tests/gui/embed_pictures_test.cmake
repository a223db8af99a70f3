# Runs cmake/embed_pictures.cmake on small files and checks its Base64 against
# the test vectors of RFC 4648 (section 10): every padding case, and a text
# long enough to be split into 76-character literal lines; then the larger
# icons' array, and the refusal of an empty picture.
#   cmake -DSCRIPT=embed_pictures.cmake -DWORK=scratch-dir -P embed_pictures_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

set(_failures 0)
# input|expected literal lines, each line as it stands in the generated file
set(_cases
  "f|Zg=="
  "fo|Zm8="
  "foo|Zm9v"
  "foob|Zm9vYg=="
  "fooba|Zm9vYmE="
  "foobar|Zm9vYmFy"
)
# 60 bytes give 80 characters: one full line of 76 and one of 4.
string(REPEAT "foobar" 10 _long)
string(REPEAT "Zm9vYmFy" 10 _long_text)
string(SUBSTRING "${_long_text}" 0 76 _first)
string(SUBSTRING "${_long_text}" 76 -1 _second)
list(APPEND _cases "${_long}|${_first}\"\n    \"${_second}")

set(_n 0)
foreach(_case IN LISTS _cases)
  string(FIND "${_case}" "|" _bar)
  string(SUBSTRING "${_case}" 0 ${_bar} _input)
  math(EXPR _from "${_bar} + 1")
  string(SUBSTRING "${_case}" ${_from} -1 _expected)
  math(EXPR _n "${_n} + 1")
  set(_in "${WORK}/in${_n}")
  set(_out "${WORK}/out${_n}.cpp")
  file(WRITE "${_in}" "${_input}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DICON=${_in} -DLOGO=${_in} -DOUTPUT=${_out} -P "${SCRIPT}"
                  RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(SEND_ERROR "\"${_input}\": the script failed (${_result})")
    math(EXPR _failures "${_failures} + 1")
    continue()
  endif()
  file(READ "${_out}" _source)
  foreach(_name ovrelCloudIconString ovrelLogoString)
    string(FIND "${_source}" "const char* const ${_name} =\n    \"${_expected}\"\n    ;" _at)
    if(_at EQUAL -1)
      message(SEND_ERROR "\"${_input}\": ${_name} is not \"${_expected}\" in:\n${_source}")
      math(EXPR _failures "${_failures} + 1")
    endif()
  endforeach()
endforeach()

# The larger icons: each in the order given, then the null pointer that ends
# the array; with none given, the null pointer alone.
execute_process(COMMAND "${CMAKE_COMMAND}" -DICON=${WORK}/in1 -DLOGO=${WORK}/in1 "-DLARGE_ICONS=${WORK}/in2;${WORK}/in3"
                        -DOUTPUT=${WORK}/large.cpp -P "${SCRIPT}"
                RESULT_VARIABLE _result)
execute_process(COMMAND "${CMAKE_COMMAND}" -DICON=${WORK}/in1 -DLOGO=${WORK}/in1 -DOUTPUT=${WORK}/no-large.cpp
                        -P "${SCRIPT}"
                RESULT_VARIABLE _no_large_result)
if(NOT _result EQUAL 0 OR NOT _no_large_result EQUAL 0)
  message(SEND_ERROR "the script failed with larger icons (${_result}) or without (${_no_large_result})")
  math(EXPR _failures "${_failures} + 1")
else()
  file(READ "${WORK}/large.cpp" _source)
  string(FIND "${_source}" "const char* const large_icons[] = {
    // in2
    \"Zm8=\"
    ,
    // in3
    \"Zm9v\"
    ,
    nullptr,
};" _at)
  file(READ "${WORK}/no-large.cpp" _no_large_source)
  string(FIND "${_no_large_source}" "const char* const large_icons[] = {
    nullptr,
};" _no_large_at)
  if(_at EQUAL -1 OR _no_large_at EQUAL -1)
    message(SEND_ERROR "the larger icons are not carried in order:\n${_source}\nand without any:\n${_no_large_source}")
    math(EXPR _failures "${_failures} + 1")
  endif()
endif()

# An empty picture is refused, not carried as an empty text.
file(WRITE "${WORK}/empty" "")
execute_process(COMMAND "${CMAKE_COMMAND}" -DICON=${WORK}/empty -DLOGO=${WORK}/in1 -DOUTPUT=${WORK}/empty.cpp
                        -P "${SCRIPT}"
                RESULT_VARIABLE _result OUTPUT_QUIET ERROR_QUIET)
if(_result EQUAL 0 OR EXISTS "${WORK}/empty.cpp")
  message(SEND_ERROR "an empty picture was embedded")
  math(EXPR _failures "${_failures} + 1")
endif()

if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} check(s) failed")
endif()
message(STATUS "embed_pictures.cmake: all cases as published")
