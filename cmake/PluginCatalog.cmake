# The shipped catalog of plugins (resources/plugins: one folder per plugin, its plugin.toml and
# plugin.js): each folder copied and its component built by the jco of the host program's development
# packages, as the authors' page (resources/wit/README.md) tells an author to build it (build_plugin.cmake).
# The result lies beside the built program, where the catalog is looked for when the program is not
# installed, and is installed to share/tarnwick/plugins. Included from programs/CMakeLists.txt after
# WasmHost.cmake.
file(GLOB TARNWICK_CATALOG_MANIFESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/plugins/*/plugin.toml)
file(GLOB_RECURSE TARNWICK_CATALOG_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/plugins/*)
file(GLOB TARNWICK_CATALOG_WIT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/wit/*/*.wit)
set(TARNWICK_CATALOG_OUT ${CMAKE_CURRENT_BINARY_DIR}/plugins)
set(TARNWICK_CATALOG_STAGE ${CMAKE_CURRENT_BINARY_DIR}/plugins-wit)
set(TARNWICK_CATALOG_STAMP ${CMAKE_CURRENT_BINARY_DIR}/plugins.stamp)
set(TARNWICK_CATALOG_BUILDS "")
foreach(manifest IN LISTS TARNWICK_CATALOG_MANIFESTS)
  get_filename_component(folder ${manifest} DIRECTORY)
  get_filename_component(name ${folder} NAME)
  list(APPEND TARNWICK_CATALOG_BUILDS
       COMMAND ${CMAKE_COMMAND} -DSOURCE=${folder} -DOUT=${TARNWICK_CATALOG_OUT}/${name}
               -DSTAGE=${TARNWICK_CATALOG_STAGE}/${name} -DWIT=${PROJECT_SOURCE_DIR}/resources/wit
               -DNODE=${TARNWICK_NODE} -DJCO=${TARNWICK_WASM_HOST_DIR}/node_modules/.bin/jco
               -P ${PROJECT_SOURCE_DIR}/cmake/build_plugin.cmake)
endforeach()
add_custom_command(
  OUTPUT ${TARNWICK_CATALOG_STAMP}
  # A plugin removed from the sources must not stay in the catalog of an earlier build.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TARNWICK_CATALOG_OUT} ${TARNWICK_CATALOG_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWICK_CATALOG_OUT}
  ${TARNWICK_CATALOG_BUILDS}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_CATALOG_STAMP}
  DEPENDS ${TARNWICK_CATALOG_SOURCES} ${TARNWICK_CATALOG_WIT} ${PROJECT_SOURCE_DIR}/cmake/build_plugin.cmake
          ${TARNWICK_WASM_HOST_DIR}/package-lock.json
  COMMENT "Building the shipped plugins"
  VERBATIM)
add_custom_target(tarnwick_plugin_catalog ALL DEPENDS ${TARNWICK_CATALOG_STAMP})
add_dependencies(tarnwick tarnwick_plugin_catalog)
install(DIRECTORY ${TARNWICK_CATALOG_OUT}/ DESTINATION share/tarnwick/plugins)
