# The product guide (resources/tarnwick.md), which the thread prompt tells every agent to read first:
# copied beside the built program, where `tarnwick_guide` points when it is not installed, and
# installed to share/tarnwick, its resource folder.
# Included from programs/CMakeLists.txt once the tarnwick target exists.
set(TARNWICK_GUIDE_SOURCE ${PROJECT_SOURCE_DIR}/resources/tarnwick.md)
set(TARNWICK_GUIDE_OUT ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.md)
add_custom_command(
  OUTPUT ${TARNWICK_GUIDE_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${TARNWICK_GUIDE_SOURCE} ${TARNWICK_GUIDE_OUT}
  DEPENDS ${TARNWICK_GUIDE_SOURCE}
  COMMENT "Copying the product guide"
  VERBATIM)
add_custom_target(tarnwick_guide ALL DEPENDS ${TARNWICK_GUIDE_OUT})
add_dependencies(tarnwick tarnwick_guide)
install(FILES ${TARNWICK_GUIDE_SOURCE} DESTINATION share/tarnwick)
