# Crypto++ for the cloud's signatures and the store's digests: Debian's
# libcrypto++ through pkg-config. Its static archive where there is one: the
# shared library's start-up touches and relocates megabytes of classes the
# program never uses, and every page of it stays resident; the archive brings
# only what is used. One target: ovrel_cryptopp.
if(TARGET ovrel_cryptopp)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET GLOBAL libcrypto++)
add_library(ovrel_cryptopp INTERFACE IMPORTED GLOBAL)
find_library(OVREL_CRYPTOPP_ARCHIVE NAMES libcrypto++.a libcryptopp.a HINTS ${CRYPTOPP_LIBRARY_DIRS} NO_CACHE)
if(OVREL_CRYPTOPP_ARCHIVE AND NOT WIN32)
  set_target_properties(ovrel_cryptopp PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${CRYPTOPP_INCLUDE_DIRS}"
    INTERFACE_INCLUDE_DIRECTORIES "${CRYPTOPP_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${OVREL_CRYPTOPP_ARCHIVE}")
else()
  target_link_libraries(ovrel_cryptopp INTERFACE PkgConfig::CRYPTOPP)
endif()
