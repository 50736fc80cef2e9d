# Unit tests sit beside their code as *_test.cpp; each library gets one
# GoogleTest executable that ctest runs test by test.

if(QV_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

option(QV_PCH "Precompiled headers for the unit-test executables" ON)

# The plain (unsanitized) build compiles the programs, the libraries and the
# benchmarks, and only those test executables whose checks cannot run under
# the sanitizers; the whole suite runs in the sanitized build. Their tests
# carry the label "plain" (ctest -L plain) and the target plain_checks
# (top-level CMakeLists.txt) builds all of it.
define_property(GLOBAL PROPERTY QV_PLAIN_TARGETS
  BRIEF_DOCS "Targets the plain build needs"
  FULL_DOCS "Programs, libraries, benchmarks and the test executables labelled plain")
function(qv_plain_targets)
  set_property(GLOBAL APPEND PROPERTY QV_PLAIN_TARGETS ${ARGN})
endfunction()

# qv_add_unit_tests(<name> [PLAIN] SOURCES <files...> LIBS <targets...>
#                   [ENVIRONMENT <VAR=value...>])
# PLAIN: the executable holds checks that only the plain build runs.
function(qv_add_unit_tests name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "PLAIN" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  # Parsing GoogleTest and Qt is most of a test source's compile time; for
  # one or two sources the header costs more than it saves.
  list(FILTER ARG_SOURCES INCLUDE REGEX "\\.cpp$")
  list(LENGTH ARG_SOURCES _count)
  if(QV_PCH AND _count GREATER 2)
    target_precompile_headers(${name} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/qv-test-pch.h")
    # GCC 12 inlines std::string's operator+ differently behind the header
    # and then reports out-of-bounds copies that cannot happen (its
    # -Warray-bounds false positives on basic_string): a warning, not an
    # error, in the tests.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${name} PRIVATE -Wno-error=array-bounds)
    endif()
  endif()
  set(_properties TIMEOUT 120)
  if(ARG_PLAIN)
    list(APPEND _properties LABELS plain)
    qv_plain_targets(${name})
  endif()
  # Every test process runs with private roots for the registry hives, the
  # named-object table and the XDG folders (cmake/qv-test-env.sh), made
  # fresh for each run: ctest runs the discovered tests through the
  # target's emulator.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${PROJECT_SOURCE_DIR}/cmake/qv-test-env.sh;${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp;${ARG_ENVIRONMENT};--")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_properties})
endfunction()
