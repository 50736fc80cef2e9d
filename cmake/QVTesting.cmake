# Unit tests sit beside their code as *_test.cpp; each library gets one
# GoogleTest executable that ctest runs test by test.

if(QV_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# qv_add_unit_tests(<name> SOURCES <files...> LIBS <targets...>)
function(qv_add_unit_tests name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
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
    PROPERTIES TIMEOUT 120)
endfunction()
