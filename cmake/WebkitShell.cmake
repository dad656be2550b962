# The desktop back end of the window shell: GTK 3 windows with WebKitGTK 4.1 web views, kept out of the
# core like the loopback back end. Included from src/CMakeLists.txt once tarnwick_core exists.

pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)

file(GLOB TARNWICK_SHELL_WEBKIT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/webkit/*.cpp)
add_library(tarnwick_shell_webkit STATIC ${TARNWICK_SHELL_WEBKIT_SOURCES})
target_link_libraries(tarnwick_shell_webkit
  PUBLIC tarnwick_core
  PRIVATE PkgConfig::WEBKIT2GTK PkgConfig::GTK3 PkgConfig::GIO_UNIX)
tarnwick_warnings(tarnwick_shell_webkit)

# The suite of the desktop shell (tests/shell/webkit) checks its wire pieces directly and drags files
# from a GTK window of its own; the test programs are made later in the configure run, so the link is
# added once they exist.
function(tarnwick_link_webkit_tests)
  if(TARGET test_shell_webkit)
    target_link_libraries(test_shell_webkit PRIVATE tarnwick_shell_webkit PkgConfig::GTK3)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tarnwick_link_webkit_tests)
