# One static library per source folder, each naming the folders it may use (see docs/architecture.md,
# "Layers"). Included from src/CMakeLists.txt.
#
# Sources include our headers from the src/ root ("threads/registry.h"). No target gets src/ itself as
# an include folder: each library gets a folder of its own in the build tree that holds exactly the
# folders it may see, itself and the folders it declares, not what those declare in turn. An include
# of any other folder then fails to compile ("No such file or directory"). A header still finds the
# folders its own library sees: each header there is a one-line file that includes the header in a
# tree of its folder kept for it (a folder's tree holds, in each directory, links named after the
# folders that folder sees), and the compiler looks for a quoted include first beside the file that
# includes it. Linking stays transitive. A library can only name libraries declared before it, so the
# declared graph has no cycles.
set(TARNWICK_SRC_DIR ${PROJECT_SOURCE_DIR}/src)
set(TARNWICK_VIEW_DIR ${PROJECT_BINARY_DIR}/include)
# Per folder: the one-line headers a view shows, and the tree those include.
set(TARNWICK_HEADERS_DIR ${PROJECT_BINARY_DIR}/include-headers)
set(TARNWICK_TREES_DIR ${PROJECT_BINARY_DIR}/include-trees)
# Unity batches: cmake/Unity.cmake, included by the top-level CMakeLists.txt.

# The precompiled header's own folder: src/pch.h as <tarnwick_pch.h>, and nothing else.
set(TARNWICK_PCH_DIR ${PROJECT_BINARY_DIR}/pch)
file(MAKE_DIRECTORY ${TARNWICK_PCH_DIR})
file(CREATE_LINK ${TARNWICK_SRC_DIR}/pch.h ${TARNWICK_PCH_DIR}/tarnwick_pch.h SYMBOLIC)
# Folders inside another library's folder that are libraries of their own.
set(TARNWICK_NESTED_LIBRARIES shell/http shell/webkit editor/lsp)

# A relative include with ".." (or an absolute one) would reach past any view: scripts/check-includes
# refuses them, before anything is compiled and again whenever a source changes.
file(GLOB_RECURSE TARNWICK_CHECKED_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.def
     ${PROJECT_SOURCE_DIR}/tests/*.h ${PROJECT_SOURCE_DIR}/tests/*.cpp
     ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/programs/*.cpp ${PROJECT_SOURCE_DIR}/tools/*.cpp)
set(TARNWICK_INCLUDE_STAMP ${PROJECT_BINARY_DIR}/include-check.stamp)
add_custom_command(
  OUTPUT ${TARNWICK_INCLUDE_STAMP}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-includes
  COMMAND ${CMAKE_COMMAND} -E touch ${TARNWICK_INCLUDE_STAMP}
  DEPENDS ${TARNWICK_CHECKED_SOURCES} ${PROJECT_SOURCE_DIR}/scripts/check-includes
  COMMENT "Checking that no include leaves its library's view"
  VERBATIM)
add_custom_target(tarnwick_include_check DEPENDS ${TARNWICK_INCLUDE_STAMP})

# The target of a library folder: tarnwick_<folder with / as _>.
function(tarnwick_library_target folder out)
  string(REPLACE "/" "_" suffix ${folder})
  set(${out} tarnwick_${suffix} PARENT_SCOPE)
endfunction()

# Puts in `dir` a link named after each of `folders` to that folder's own directory under `root`
# (named after its target, so a nested library's is not inside its parent's). A folder of which a
# nested library is among `folders` becomes a directory of links to its entries, beside which the
# nested one sits.
function(tarnwick_link_folders dir root folders)
  foreach(folder IN LISTS folders)
    tarnwick_library_target(${folder} own)
    set(split OFF)
    foreach(other IN LISTS folders)
      if(other MATCHES "^${folder}/")
        set(split ON)
      endif()
    endforeach()
    if(split)
      file(MAKE_DIRECTORY ${dir}/${folder})
      file(GLOB entries LIST_DIRECTORIES true RELATIVE ${root}/${own} ${root}/${own}/*)
      foreach(entry IN LISTS entries)
        file(CREATE_LINK ${root}/${own}/${entry} ${dir}/${folder}/${entry} SYMBOLIC)
      endforeach()
    else()
      get_filename_component(parent ${dir}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${root}/${own} ${dir}/${folder} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# Makes the tree and the one-line headers of `folder`, which sees `seen`: the tree mirrors
# src/<folder> (without nested libraries) in links, each directory also linking the trees of `seen`;
# each header of the folder gets a one-line header that includes it from the tree.
function(tarnwick_folder_headers folder seen)
  tarnwick_library_target(${folder} own)
  set(tree ${TARNWICK_TREES_DIR}/${own})
  set(headers ${TARNWICK_HEADERS_DIR}/${own})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree} ${headers})
  file(GLOB_RECURSE entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${TARNWICK_SRC_DIR}/${folder}
       ${TARNWICK_SRC_DIR}/${folder}/*)
  set(directories .)
  set(written "")
  foreach(entry IN LISTS entries)
    set(nested OFF)
    foreach(library IN LISTS TARNWICK_NESTED_LIBRARIES)
      if("${folder}/${entry}" MATCHES "^${library}(/|$)" AND NOT library STREQUAL folder)
        set(nested ON)
      endif()
    endforeach()
    if(nested)
      continue()
    endif()
    if(IS_DIRECTORY ${TARNWICK_SRC_DIR}/${folder}/${entry})
      file(MAKE_DIRECTORY ${tree}/${entry})
      list(APPEND directories ${entry})
    else()
      file(CREATE_LINK ${TARNWICK_SRC_DIR}/${folder}/${entry} ${tree}/${entry} SYMBOLIC)
      if(entry MATCHES "\\.(h|def)$")
        # Rewritten only when it changes, so a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${headers}/${entry} CONTENT "#include \"${tree}/${entry}\"\n")
        list(APPEND written ${headers}/${entry})
      endif()
    endif()
  endforeach()
  foreach(directory IN LISTS directories)
    foreach(other IN LISTS seen)
      string(REGEX REPLACE "/.*" "" top ${other})
      if(EXISTS ${tree}/${directory}/${top} AND NOT IS_SYMLINK ${tree}/${directory}/${top})
        message(FATAL_ERROR "src/${folder}/${directory}/${top} has the name of a folder ${folder} sees")
      endif()
    endforeach()
    tarnwick_link_folders(${tree}/${directory} ${TARNWICK_TREES_DIR} "${seen}")
  endforeach()
  # A header that went away takes its one-line header with it.
  file(GLOB_RECURSE present ${headers}/*)
  foreach(file IN LISTS present)
    if(NOT file IN_LIST written)
      file(REMOVE ${file})
    endif()
  endforeach()
endfunction()

# Makes the include view of `target`: the one-line headers of each folder it may see.
function(tarnwick_include_view target folders)
  set(view ${TARNWICK_VIEW_DIR}/${target})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  tarnwick_link_folders(${view} ${TARNWICK_HEADERS_DIR} "${folders}")
endfunction()

# tarnwick_library(<folder> [DEPS <folder>...] [NO_PCH])
# The static library of src/<folder> (its .cpp files, without those of nested libraries), linked to
# the libraries of DEPS and seeing their headers and its own, not those of their own DEPS.
function(tarnwick_library folder)
  cmake_parse_arguments(ARG "NO_PCH" "" "DEPS;APART" ${ARGN})
  tarnwick_library_target(${folder} target)

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${TARNWICK_SRC_DIR}/${folder}/*.cpp)
  foreach(nested IN LISTS TARNWICK_NESTED_LIBRARIES)
    if(nested MATCHES "^${folder}/")
      list(FILTER sources EXCLUDE REGEX "^${TARNWICK_SRC_DIR}/${nested}/")
    endif()
  endforeach()
  # APART names files compiled as objects of their own, outside the batches: a program links such a
  # file (and the shared libraries it needs) only when it calls into it.
  set(apart "")
  foreach(file IN LISTS ARG_APART)
    list(REMOVE_ITEM sources ${TARNWICK_SRC_DIR}/${folder}/${file})
    list(APPEND apart ${TARNWICK_SRC_DIR}/${folder}/${file})
  endforeach()
  tarnwick_unity_sources(${target} batches ${sources})
  add_library(${target} STATIC ${batches} ${apart})
  add_dependencies(${target} tarnwick_include_check)

  set(seen ${folder})
  get_property(declared GLOBAL PROPERTY TARNWICK_LIBRARIES)
  foreach(dep IN LISTS ARG_DEPS)
    if(NOT dep IN_LIST declared)
      message(FATAL_ERROR "${folder} names ${dep}, which is not a library declared before it")
    endif()
    list(APPEND seen ${dep})
    tarnwick_library_target(${dep} dep_target)
    target_link_libraries(${target} PUBLIC ${dep_target})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set_property(GLOBAL APPEND PROPERTY TARNWICK_LIBRARIES ${folder})

  # The view is the library's own; it reaches the programs and test suites that link the library
  # (their views add up along the links), but not a library above it, which has a view of its own.
  tarnwick_folder_headers(${folder} "${seen}")
  tarnwick_include_view(${target} "${seen}")
  target_include_directories(${target} PRIVATE ${TARNWICK_VIEW_DIR}/${target}
    INTERFACE $<$<NOT:$<BOOL:$<TARGET_PROPERTY:TARNWICK_LAYERED>>>:${TARNWICK_VIEW_DIR}/${target}>)
  set_target_properties(${target} PROPERTIES TARNWICK_LAYERED ON)
  if(NOT ARG_NO_PCH)
    if(target STREQUAL "tarnwick_core")
      # Named as a system-style include, so CMake's wrapper names no absolute path (see Unity.cmake).
      target_precompile_headers(${target} PRIVATE <tarnwick_pch.h>)
    else()
      target_precompile_headers(${target} REUSE_FROM tarnwick_core)
    endif()
  endif()
  tarnwick_warnings(${target})
endfunction()
