# The language definitions the program carries: src/code_languages/definitions/*.toml, in the order
# of its order.txt, compiled into tarnwick_code_languages (a changed or added file rebuilds them).
set(TARNWICK_LANGUAGES_DIR ${TARNWICK_SRC_DIR}/code_languages/definitions)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TARNWICK_LANGUAGES_DIR}/order.txt)
file(STRINGS ${TARNWICK_LANGUAGES_DIR}/order.txt TARNWICK_LANGUAGE_NAMES REGEX "^[^#]")
set(TARNWICK_LANGUAGE_FILES ${TARNWICK_LANGUAGES_DIR}/order.txt)
foreach(name IN LISTS TARNWICK_LANGUAGE_NAMES)
  list(APPEND TARNWICK_LANGUAGE_FILES ${TARNWICK_LANGUAGES_DIR}/${name}.toml)
endforeach()
set(TARNWICK_LANGUAGES_SOURCE ${PROJECT_BINARY_DIR}/generated/embedded_languages.cpp)
add_custom_command(
  OUTPUT ${TARNWICK_LANGUAGES_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DDIR=${TARNWICK_LANGUAGES_DIR} -DOUT=${TARNWICK_LANGUAGES_SOURCE}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_languages.cmake
  DEPENDS ${TARNWICK_LANGUAGE_FILES} ${PROJECT_SOURCE_DIR}/cmake/embed_languages.cmake
  COMMENT "Embedding the language definitions"
  VERBATIM)
target_sources(tarnwick_code_languages PRIVATE ${TARNWICK_LANGUAGES_SOURCE})
