# SQLite for the local store: Debian's libsqlite3 through pkg-config, or, in
# the Windows build, the static library scripts/build-windows makes in a
# prefix of its own (OVREL_WIN_SQLITE_PREFIX). One target for both:
# ovrel_sqlite3.
if(TARGET ovrel_sqlite3)
  return()
endif()
add_library(ovrel_sqlite3 INTERFACE IMPORTED GLOBAL)
if(OVREL_WIN_SQLITE_PREFIX)
  set_target_properties(ovrel_sqlite3 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${OVREL_WIN_SQLITE_PREFIX}/include"
    INTERFACE_LINK_LIBRARIES "${OVREL_WIN_SQLITE_PREFIX}/lib/libsqlite3.a")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
  target_link_libraries(ovrel_sqlite3 INTERFACE PkgConfig::SQLITE3)
endif()
