# The WebAssembly host program (resources/wasm-host: host.mjs, its worker and the pinned npm packages
# it runs, jco's transpiler among them) with the plugin worlds' WIT packages (resources/wit, also
# what plugin authors build against, under wit/ there): copied beside the built program, where it looks for it when
# it is not installed, and installed to share/tarnwick/wasm-host. Only the packages the host runs are
# shipped; the test tools of package.json's devDependencies stay in the source folder. scripts/deps
# installs them with `npm ci`. Included from programs/CMakeLists.txt once the tarnwick target exists.
set(TARNWICK_WASM_HOST_DIR ${PROJECT_SOURCE_DIR}/resources/wasm-host)
set(TARNWICK_WASM_HOST_OUT ${CMAKE_CURRENT_BINARY_DIR}/wasm-host)
set(TARNWICK_WASM_HOST_STAMP ${CMAKE_CURRENT_BINARY_DIR}/wasm-host.stamp)
file(GLOB TARNWICK_WASM_HOST_SOURCES CONFIGURE_DEPENDS ${TARNWICK_WASM_HOST_DIR}/*.mjs
     ${PROJECT_SOURCE_DIR}/resources/wit/*/*.wit)
add_custom_command(
  OUTPUT ${TARNWICK_WASM_HOST_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TARNWICK_WASM_HOST_OUT}
  COMMAND ${TARNWICK_NODE} ${TARNWICK_WASM_HOST_DIR}/ship.mjs ${TARNWICK_WASM_HOST_OUT}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_WASM_HOST_STAMP}
  DEPENDS ${TARNWICK_WASM_HOST_SOURCES} ${TARNWICK_WASM_HOST_DIR}/package.json
          ${TARNWICK_WASM_HOST_DIR}/package-lock.json
  COMMENT "Copying the WebAssembly host program"
  VERBATIM)
add_custom_target(tarnwick_wasm_host ALL DEPENDS ${TARNWICK_WASM_HOST_STAMP})
add_dependencies(tarnwick tarnwick_wasm_host)
install(DIRECTORY ${TARNWICK_WASM_HOST_OUT}/ DESTINATION share/tarnwick/wasm-host USE_SOURCE_PERMISSIONS)
