# Cross compiling for 64-bit Windows with Debian's mingw-w64 (posix threads,
# so that std::thread and std::mutex are available).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# OVREL_WIN_DEPS_PREFIX: the prefix scripts/build-windows builds the libraries
# into; searched besides the mingw-w64 root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OVREL_WIN_DEPS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(OVREL_WIN_DEPS_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${OVREL_WIN_DEPS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(OVREL_WIN_DEPS_PREFIX)
  # The prefix's wx-config and pkg-config files, never the host's.
  set(wxWidgets_CONFIG_EXECUTABLE "${OVREL_WIN_DEPS_PREFIX}/bin/wx-config" CACHE FILEPATH "")
  set(ENV{PKG_CONFIG_LIBDIR} "${OVREL_WIN_DEPS_PREFIX}/lib/pkgconfig")
  unset(ENV{PKG_CONFIG_PATH})
endif()
