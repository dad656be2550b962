# The launch profiles shipped with the program (resources/agents: <id>.json and the earlier versions
# in _superseded/<id>/): copied beside the built program, where it looks for them when it is not
# installed, and installed to share/tarnwick/agents.
# Included from programs/CMakeLists.txt once the tarnwick target exists.
file(GLOB_RECURSE TARNWICK_SHIPPED_PROFILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/agents/*.json)
set(TARNWICK_AGENTS_OUT ${CMAKE_CURRENT_BINARY_DIR}/agents)
set(TARNWICK_AGENTS_STAMP ${CMAKE_CURRENT_BINARY_DIR}/agents.stamp)
add_custom_command(
  OUTPUT ${TARNWICK_AGENTS_STAMP}
  # A profile removed from the sources must not stay shipped from an earlier build.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TARNWICK_AGENTS_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources/agents ${TARNWICK_AGENTS_OUT}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_AGENTS_STAMP}
  DEPENDS ${TARNWICK_SHIPPED_PROFILES}
  COMMENT "Copying the shipped launch profiles"
  VERBATIM)
add_custom_target(tarnwick_agents ALL DEPENDS ${TARNWICK_AGENTS_STAMP})
add_dependencies(tarnwick tarnwick_agents)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/agents DESTINATION share/tarnwick)
