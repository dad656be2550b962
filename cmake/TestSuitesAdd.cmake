# Run by ctest (cmake/TestSuites.cmake): lists the suites of TARNWICK_SUITES_PROGRAM and writes one
# ctest entry per suite into TARNWICK_SUITES_OUT, or one per test for the suites in
# TARNWICK_SUITES_PER_TEST.
execute_process(
  COMMAND "${TARNWICK_SUITES_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${TARNWICK_SUITES_WORKDIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TARNWICK_SUITES_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
set(tests "")
# One entry: the tests `filter` selects, reported into the file named after `name`.
macro(tarnwick_add_entry name filter cost)
  string(MAKE_C_IDENTIFIER "${name}" report)
  string(APPEND script
    "add_test([==[${name}]==] [==[${TARNWICK_SUITES_PROGRAM}]==] [==[--gtest_filter=${filter}]==]"
    " [==[--gtest_output=json:${TARNWICK_SUITES_REPORTS}/${report}.json]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TARNWICK_SUITES_WORKDIR}]==]"
    # Larger suites first (COST), so that none starts last and ends the run alone.
    " TIMEOUT ${TARNWICK_SUITES_TIMEOUT} COST ${cost} LABELS gtest"
    # A skipped test fails its entry: every test must run (scripts/test).
    " FAIL_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
endmacro()
# A suite with no test (all filtered away) gets no entry.
macro(tarnwick_flush_suite)
  list(LENGTH tests count)
  if(NOT suite STREQUAL "" AND count GREATER 0)
    list(FIND TARNWICK_SUITES_PER_TEST "${suite}" per_test)
    if(per_test GREATER -1)
      foreach(test IN LISTS tests)
        tarnwick_add_entry("${suite}.${test}" "${suite}.${test}" 1)
      endforeach()
    else()
      tarnwick_add_entry("${suite}" "${suite}.*" ${count})
    endif()
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^Running main\\(\\)" OR line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^  ")
    # "  Name" or "  Case/0  # GetParam() = 1"
    string(REGEX REPLACE " +#.*$" "" test "${line}")
    string(STRIP "${test}" test)
    list(APPEND tests "${test}")
  else()
    tarnwick_flush_suite()
    # "Suite." or "Prefix/Suite/0.  # TypeParam = int"
    string(REGEX REPLACE "\\.( +#.*)?$" "" suite "${line}")
    set(tests "")
  endif()
endforeach()
tarnwick_flush_suite()
file(WRITE "${TARNWICK_SUITES_OUT}" "${script}")
