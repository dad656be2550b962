# The UI language packs shipped with the program (resources/languages/*.json): copied beside the built
# program, where it looks for them when it is not installed, and installed to share/tarnwick/languages.
# Included from programs/CMakeLists.txt once the tarnwick target exists.
file(GLOB TARNWICK_LANGUAGE_PACKS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/languages/*.json)
set(TARNWICK_LANGUAGES_OUT ${CMAKE_CURRENT_BINARY_DIR}/languages)
set(TARNWICK_LANGUAGES_STAMP ${CMAKE_CURRENT_BINARY_DIR}/languages.stamp)
add_custom_command(
  OUTPUT ${TARNWICK_LANGUAGES_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWICK_LANGUAGES_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARNWICK_LANGUAGE_PACKS} ${TARNWICK_LANGUAGES_OUT}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_LANGUAGES_STAMP}
  DEPENDS ${TARNWICK_LANGUAGE_PACKS}
  COMMENT "Copying the shipped UI language packs"
  VERBATIM)
add_custom_target(tarnwick_languages ALL DEPENDS ${TARNWICK_LANGUAGES_STAMP})
add_dependencies(tarnwick tarnwick_languages)
install(FILES ${TARNWICK_LANGUAGE_PACKS} DESTINATION share/tarnwick/languages)
