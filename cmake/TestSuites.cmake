# ctest entries per GoogleTest suite rather than per test: one process runs a whole suite, so a run
# starts a few hundred processes instead of one per test. The suites are listed when ctest runs (the
# program is asked with --gtest_list_tests, as gtest_discover_tests' PRE_TEST mode does), and each
# process writes gtest's own JSON report, from which scripts/test counts tests, not entries
# (scripts/count-tests.mjs). A failing test is named in its suite's output.
# Included from tests/CMakeLists.txt.

set(TARNWICK_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TestSuitesAdd.cmake)
# gtest's reports, one per entry, named after the entry (string(MAKE_C_IDENTIFIER)).
set(TARNWICK_TEST_REPORTS ${PROJECT_BINARY_DIR}/test-reports)

# tarnwick_test_suites(<target> TIMEOUT <seconds> [PER_TEST <suite>...])
# PER_TEST names the suites whose tests each need a process of their own (a process-wide log set up
# once, under the first test's home): those get one entry per test.
function(tarnwick_test_suites target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "PER_TEST" ${ARGN})
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  # Listed again only when the program changed since the last listing.
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS \"$<TARGET_FILE:${target}>\")
  if(NOT EXISTS \"${tests_file}\" OR
     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR
     NOT \"${tests_file}\" IS_NEWER_THAN \"${TARNWICK_SUITES_SCRIPT}\" OR
     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
    set(TARNWICK_SUITES_PROGRAM \"$<TARGET_FILE:${target}>\")
    set(TARNWICK_SUITES_OUT \"${tests_file}\")
    set(TARNWICK_SUITES_REPORTS \"${TARNWICK_TEST_REPORTS}\")
    set(TARNWICK_SUITES_WORKDIR \"${CMAKE_CURRENT_BINARY_DIR}\")
    set(TARNWICK_SUITES_TIMEOUT ${ARG_TIMEOUT})
    set(TARNWICK_SUITES_PER_TEST \"${ARG_PER_TEST}\")
    include(\"${TARNWICK_SUITES_SCRIPT}\")
  endif()
  include(\"${tests_file}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
