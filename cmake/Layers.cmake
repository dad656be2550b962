# One static library per source folder, each naming the folders it may use (see docs/architecture.md,
# "Layers"). Included from src/CMakeLists.txt.
#
# Sources include our headers from the src/ root ("threads/registry.h"). No target gets src/ itself as
# an include folder: each library gets a folder of its own in the build tree that holds links named
# after exactly the folders it may see, itself and everything its declared dependencies may see. An
# include of any other folder then fails to compile ("No such file or directory"). A library can only
# name libraries declared before it, so the declared graph has no cycles.

set(TARNWICK_SRC_DIR ${PROJECT_SOURCE_DIR}/src)
set(TARNWICK_VIEW_DIR ${PROJECT_BINARY_DIR}/include)
# Unity batches: cmake/Unity.cmake, included by the top-level CMakeLists.txt.

# The precompiled header's own folder: src/pch.h as <tarnwick_pch.h>, and nothing else.
set(TARNWICK_PCH_DIR ${PROJECT_BINARY_DIR}/pch)
file(MAKE_DIRECTORY ${TARNWICK_PCH_DIR})
file(CREATE_LINK ${TARNWICK_SRC_DIR}/pch.h ${TARNWICK_PCH_DIR}/tarnwick_pch.h SYMBOLIC)
# Folders inside another library's folder that are libraries of their own.
set(TARNWICK_NESTED_LIBRARIES shell/http shell/webkit)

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

# Makes the include view of `target`: one link per folder it may see (a folder that holds nested
# libraries is linked entry by entry, so the nested ones appear only where they are seen too).
function(tarnwick_include_view target folders)
  set(view ${TARNWICK_VIEW_DIR}/${target})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(folder IN LISTS folders)
    set(nested_here "")
    foreach(nested IN LISTS TARNWICK_NESTED_LIBRARIES)
      if(nested MATCHES "^${folder}/")
        list(APPEND nested_here ${nested})
      endif()
    endforeach()
    if(nested_here)
      file(MAKE_DIRECTORY ${view}/${folder})
      file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${TARNWICK_SRC_DIR}/${folder}
           ${TARNWICK_SRC_DIR}/${folder}/*)
      foreach(entry IN LISTS entries)
        if(NOT "${folder}/${entry}" IN_LIST nested_here)
          file(CREATE_LINK ${TARNWICK_SRC_DIR}/${folder}/${entry} ${view}/${folder}/${entry} SYMBOLIC)
        endif()
      endforeach()
    else()
      get_filename_component(parent ${view}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${TARNWICK_SRC_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# tarnwick_library(<folder> [DEPS <folder>...] [NO_PCH])
# The static library of src/<folder> (its .cpp files, without those of nested libraries), linked to
# the libraries of DEPS and seeing their headers and its own.
function(tarnwick_library folder)
  cmake_parse_arguments(ARG "NO_PCH" "" "DEPS" ${ARGN})
  tarnwick_library_target(${folder} target)

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${TARNWICK_SRC_DIR}/${folder}/*.cpp)
  foreach(nested IN LISTS TARNWICK_NESTED_LIBRARIES)
    if(nested MATCHES "^${folder}/")
      list(FILTER sources EXCLUDE REGEX "^${TARNWICK_SRC_DIR}/${nested}/")
    endif()
  endforeach()
  tarnwick_unity_sources(${target} batches ${sources})
  add_library(${target} STATIC ${batches})
  add_dependencies(${target} tarnwick_include_check)

  set(seen ${folder})
  foreach(dep IN LISTS ARG_DEPS)
    get_property(dep_seen GLOBAL PROPERTY TARNWICK_SEES_${dep})
    if(NOT dep_seen)
      message(FATAL_ERROR "${folder} names ${dep}, which is not a library declared before it")
    endif()
    list(APPEND seen ${dep_seen})
    tarnwick_library_target(${dep} dep_target)
    target_link_libraries(${target} PUBLIC ${dep_target})
  endforeach()
  list(REMOVE_DUPLICATES seen)
  set_property(GLOBAL PROPERTY TARNWICK_SEES_${folder} ${seen})
  set_property(GLOBAL APPEND PROPERTY TARNWICK_LIBRARIES ${folder})

  tarnwick_include_view(${target} "${seen}")
  target_include_directories(${target} PUBLIC ${TARNWICK_VIEW_DIR}/${target})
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
