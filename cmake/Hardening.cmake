# Debian's hardening flags (dpkg-buildflags with hardening=+all) for the
# project's own code on Linux: stack protector, _FORTIFY_SOURCE, format
# checks, full RELRO with immediate binding, and PIE (the toolchain's
# default, asked for here so that no other toolchain drops it). The libraries
# come from Debian, built with the same flags. Left out of the sanitizer and
# fuzz builds, whose instrumentation the fortified functions get in the way
# of; the Windows build has its own protections (ASLR, DEP) by default.
# scripts/hardening-check proves the result on the built programs.
option(OVREL_HARDEN "Build with Debian's hardening flags (Linux)" ON)
if(OVREL_HARDEN AND NOT WIN32 AND OVREL_SANITIZE STREQUAL "" AND NOT OVREL_FUZZ)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:CXX>:-fstack-protector-strong;-Wformat;-Werror=format-security>"
    # Fortified functions need the optimiser's view of object sizes.
    "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
