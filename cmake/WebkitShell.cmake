# The desktop back end of the window shell: GTK 3 windows with WebKitGTK 4.1 web views, a library of its
# own beside the assembly like the loopback back end. Included from src/CMakeLists.txt once the shell
# library exists.

pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-4.1)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)

tarnwick_library(shell/webkit DEPS core shell NO_PCH)
target_link_libraries(tarnwick_shell_webkit PRIVATE PkgConfig::WEBKIT2GTK PkgConfig::GTK3 PkgConfig::GIO_UNIX)
# Linked into the desktop module (programs/CMakeLists.txt), a shared object.
set_target_properties(tarnwick_shell_webkit PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The suite of the desktop shell (tests/shell/webkit) checks its wire pieces directly and drags files
# from a GTK window of its own; the test programs are made later in the configure run, so the link is
# added once they exist.
function(tarnwick_link_webkit_tests)
  if(TARGET test_shell_webkit)
    target_link_libraries(test_shell_webkit PRIVATE tarnwick_shell_webkit PkgConfig::GTK3)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tarnwick_link_webkit_tests)

# The web process's part of the shell (src/shell/webkit/extension), which WebKit loads into each web
# process from the folder `web-extensions` beside the desktop module: in the build, beside the program.
pkg_check_modules(WEBKIT2GTK_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
add_library(tarnwick_web_extension MODULE ${TARNWICK_SRC_DIR}/shell/webkit/extension/collect.c)
set_target_properties(tarnwick_web_extension PROPERTIES PREFIX "" OUTPUT_NAME tarnwick-web
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/programs/web-extensions
                      C_VISIBILITY_PRESET hidden)
target_link_libraries(tarnwick_web_extension PRIVATE PkgConfig::WEBKIT2GTK_EXTENSION)
add_dependencies(tarnwick_shell_webkit tarnwick_web_extension)
install(TARGETS tarnwick_web_extension LIBRARY DESTINATION lib/tarnwick/web-extensions)
