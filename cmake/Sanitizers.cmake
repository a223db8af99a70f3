# One sanitizer flavour per build tree, chosen with OVREL_SANITIZE.
if(OVREL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 under ASan at -O2 takes std::regex's own std::function moves for
    # reads of uninitialised members (inside libstdc++, inlined into any file
    # that builds a regex). The normal build keeps the warning for our code.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
elseif(OVREL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT OVREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "OVREL_SANITIZE must be empty, 'address' or 'thread'")
endif()
