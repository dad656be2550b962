# The front end: built by Vite into the build tree, then compressed by tools/embed_assets into a
# generated perfect-hash table that is compiled into the shell library, beside the asset lookup of the
# application context (src/shell/context). Included from src/CMakeLists.txt.

find_program(TARNWICK_NODE node)
find_program(TARNWICK_NPM npm)
if(NOT TARNWICK_NODE OR NOT TARNWICK_NPM)
  message(FATAL_ERROR
    "Node.js and npm are needed to build the front end (web/), and were not found on PATH. "
    "Run scripts/deps to install them (Debian packages nodejs and npm).")
endif()

pkg_check_modules(TARNWICK_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(TARNWICK_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

set(TARNWICK_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(TARNWICK_WEB_OUT ${PROJECT_BINARY_DIR}/web-dist)
set(TARNWICK_WEB_STAMP ${PROJECT_BINARY_DIR}/web-dist.stamp)
set(TARNWICK_ASSETS_CPP ${PROJECT_BINARY_DIR}/generated/embedded_assets.cpp)
set(TARNWICK_ASSETS_STAMP ${PROJECT_BINARY_DIR}/generated/embedded_assets.stamp)

file(GLOB_RECURSE TARNWICK_WEB_SOURCES CONFIGURE_DEPENDS
     ${TARNWICK_WEB_DIR}/src/* ${TARNWICK_WEB_DIR}/public/* ${TARNWICK_WEB_DIR}/tokens/*
     ${TARNWICK_WEB_DIR}/phone/*)
# Unit tests are not part of the build.
list(FILTER TARNWICK_WEB_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

add_custom_command(
  OUTPUT ${TARNWICK_WEB_STAMP}
  COMMAND ${PROJECT_SOURCE_DIR}/tools/web_build.sh ${TARNWICK_WEB_DIR} ${TARNWICK_WEB_OUT}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_WEB_STAMP}
  DEPENDS ${TARNWICK_WEB_SOURCES}
          ${TARNWICK_WEB_DIR}/index.html ${TARNWICK_WEB_DIR}/package.json
          ${TARNWICK_WEB_DIR}/package-lock.json ${TARNWICK_WEB_DIR}/vite.config.ts
          ${TARNWICK_WEB_DIR}/scripts/boot-page.mjs
          ${TARNWICK_WEB_DIR}/tsconfig.json ${PROJECT_SOURCE_DIR}/tools/web_build.sh
  COMMENT "Building the front end (vite)"
  VERBATIM)

add_executable(embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp
                            ${PROJECT_SOURCE_DIR}/src/shell/context/asset_table.cpp)
# The generator sees what the shell library sees (it needs only the asset table).
target_include_directories(embed_assets PRIVATE ${TARNWICK_VIEW_DIR}/tarnwick_shell)
target_link_libraries(embed_assets PRIVATE PkgConfig::TARNWICK_BROTLIENC OpenSSL::Crypto Threads::Threads)
tarnwick_warnings(embed_assets)

# The generator leaves its output untouched when the table is the same, so the stamp is what the
# build tracks and the source is a by-product.
add_custom_command(
  OUTPUT ${TARNWICK_ASSETS_STAMP}
  BYPRODUCTS ${TARNWICK_ASSETS_CPP}
  COMMAND embed_assets ${TARNWICK_WEB_OUT} ${TARNWICK_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_ASSETS_STAMP}
  DEPENDS embed_assets ${TARNWICK_WEB_STAMP}
  COMMENT "Embedding the front end"
  VERBATIM)
add_custom_target(tarnwick_embedded_assets DEPENDS ${TARNWICK_ASSETS_STAMP})

target_sources(tarnwick_shell PRIVATE ${TARNWICK_ASSETS_CPP})
set_source_files_properties(${TARNWICK_ASSETS_CPP} PROPERTIES GENERATED ON SKIP_PRECOMPILE_HEADERS ON)
add_dependencies(tarnwick_shell tarnwick_embedded_assets)
target_link_libraries(tarnwick_shell PUBLIC PkgConfig::TARNWICK_BROTLIDEC OpenSSL::Crypto)
