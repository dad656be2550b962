# What a desktop finds the installed program by: its entry in the applications menu, its icon (the
# phone page's, drawn as SVG) and its man page. The man page is written at build time from what the
# built program's `--help` prints (tools/man_page.mjs), so it lists exactly the options it takes.
# Included from programs/CMakeLists.txt once the tarnwick target exists.
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/tarnwick.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/tarnwick.svg DESTINATION share/icons/hicolor/scalable/apps)

set(TARNWICK_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.1)
add_custom_command(
  OUTPUT ${TARNWICK_MAN_PAGE}
  COMMAND ${TARNWICK_NODE} ${PROJECT_SOURCE_DIR}/tools/man_page.mjs $<TARGET_FILE:tarnwick> ${PROJECT_VERSION}
          "a desktop workbench for running coding-agent threads side by side" ${TARNWICK_MAN_PAGE}
  DEPENDS tarnwick ${PROJECT_SOURCE_DIR}/tools/man_page.mjs
  COMMENT "Writing the man page from tarnwick --help"
  VERBATIM)
# Not a dependency of tarnwick, which it runs: the whole build and the test programs build it.
add_custom_target(tarnwick_man_page ALL DEPENDS ${TARNWICK_MAN_PAGE})
install(FILES ${TARNWICK_MAN_PAGE} DESTINATION share/man/man1)
