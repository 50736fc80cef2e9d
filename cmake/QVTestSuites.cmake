# Run by ctest (a TEST_INCLUDE_FILES entry of each grouped test executable,
# see qv_add_unit_tests): registers one ctest test per GoogleTest suite of
# the executable, or one per case for the suites that need a process each.
# A test process costs a sanitized program's start (a third of a second
# and more of CPU under ASan), far more than most cases take: a suite in
# one process pays it once. The list is taken from the executable itself
# and kept until the executable changes.
# Set by the including file: _qv_exe, _qv_name, _qv_emulator, _qv_ctest_file,
# _qv_results, _qv_timeout, _qv_properties, _qv_per_case_suites.

if(NOT EXISTS "${_qv_exe}")
  # Not built (a partial build): the executable's tests are missing, and
  # ctest says so through this placeholder.
  add_test("${_qv_name}_NOT_BUILT" "${_qv_name}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${_qv_ctest_file}" OR "${_qv_exe}" IS_NEWER_THAN "${_qv_ctest_file}")
  execute_process(
    COMMAND ${_qv_emulator} "${_qv_exe}" --gtest_list_tests
    OUTPUT_VARIABLE _qv_listing
    ERROR_VARIABLE _qv_listing_err
    RESULT_VARIABLE _qv_rc
    TIMEOUT 60)
  if(NOT _qv_rc EQUAL 0)
    add_test("${_qv_name}_NOT_LISTED" "${_qv_exe}" --gtest_list_tests)
    message(WARNING "${_qv_exe} --gtest_list_tests failed (${_qv_rc}):\n${_qv_listing_err}")
    return()
  endif()

  # The listing: "Suite." (maybe "  # TypeParam = ...") then "  Case" lines.
  string(REPLACE ";" "\\;" _qv_listing "${_qv_listing}")
  string(REPLACE "\n" ";" _qv_lines "${_qv_listing}")
  set(_qv_suites)
  set(_qv_suite)
  foreach(_qv_line IN LISTS _qv_lines)
    string(REGEX REPLACE "  *#.*$" "" _qv_line "${_qv_line}")
    if(_qv_line MATCHES "^([^ ].*)\\.$")
      set(_qv_suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${_qv_suite}" _qv_key)
      set(_qv_cases_${_qv_key})
      list(APPEND _qv_suites "${_qv_suite}")
    elseif(_qv_line MATCHES "^  ([^ ]+)$" AND _qv_suite)
      list(APPEND _qv_cases_${_qv_key} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  # Cases of a suite whose name or own name starts with DISABLED_ never run.
  set(_qv_out "")
  foreach(_qv_suite IN LISTS _qv_suites)
    string(MAKE_C_IDENTIFIER "${_qv_suite}" _qv_key)
    set(_qv_enabled)
    foreach(_qv_case IN LISTS _qv_cases_${_qv_key})
      if(NOT _qv_suite MATCHES "(^|/)DISABLED_" AND NOT _qv_case MATCHES "^DISABLED_")
        list(APPEND _qv_enabled "${_qv_case}")
      endif()
    endforeach()
    list(LENGTH _qv_enabled _qv_count)
    if(_qv_count EQUAL 0)
      continue()
    endif()
    string(REGEX REPLACE "/" "_" _qv_file "${_qv_suite}")
    # (No IN_LIST: ctest reads this file without the project's policies.)
    list(FIND _qv_per_case_suites "${_qv_suite}" _qv_apart)
    if(_qv_apart GREATER -1)
      foreach(_qv_case IN LISTS _qv_enabled)
        string(REGEX REPLACE "/" "_" _qv_case_file "${_qv_case}")
        string(APPEND _qv_out
          "add_test([==[${_qv_suite}.${_qv_case}]==] ${_qv_emulator_quoted} [==[${_qv_exe}]==]"
          " [==[--gtest_filter=${_qv_suite}.${_qv_case}]==]"
          " [==[--gtest_output=xml:${_qv_results}/${_qv_file}.${_qv_case_file}.xml]==])\n"
          "set_tests_properties([==[${_qv_suite}.${_qv_case}]==] PROPERTIES TIMEOUT ${_qv_timeout}"
          " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] ${_qv_properties})\n")
      endforeach()
    else()
      # A case may take the executable's whole timeout; those after it
      # get half a minute each.
      math(EXPR _qv_suite_timeout "${_qv_timeout} + 30 * (${_qv_count} - 1)")
      math(EXPR _qv_cost "${_qv_count}")
      string(APPEND _qv_out
        "add_test([==[${_qv_suite}]==] ${_qv_emulator_quoted} [==[${_qv_exe}]==]"
        " [==[--gtest_filter=${_qv_suite}.*]==]"
        " [==[--gtest_output=xml:${_qv_results}/${_qv_file}.xml]==])\n"
        "set_tests_properties([==[${_qv_suite}]==] PROPERTIES TIMEOUT ${_qv_suite_timeout}"
        " COST ${_qv_cost} ${_qv_properties})\n")
    endif()
  endforeach()
  # Written aside and renamed into place: a second ctest starting beside
  # this one reads either the old list or the new one, never half of it.
  string(RANDOM LENGTH 12 _qv_tmp_suffix)
  file(WRITE "${_qv_ctest_file}.${_qv_tmp_suffix}" "${_qv_out}")
  file(RENAME "${_qv_ctest_file}.${_qv_tmp_suffix}" "${_qv_ctest_file}")
endif()
include("${_qv_ctest_file}")
