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
  # Tests get private roots for every per-user store so they never touch the
  # developer's own settings and never collide with each other.
  set(_tmp "${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp")
  set(_env
    "QV_TEST_TMP=${_tmp}"
    "QV_NAMED_OBJECTS=${_tmp}/named-objects"
    "QV_REGISTRY_HKCU=${_tmp}/registry/HKEY_CURRENT_USER"
    "QV_REGISTRY_HKLM=${_tmp}/registry/HKEY_LOCAL_MACHINE"
    "XDG_CONFIG_HOME=${_tmp}/config"
    "XDG_DATA_HOME=${_tmp}/data"
    "XDG_CACHE_HOME=${_tmp}/cache"
    ${ARG_ENVIRONMENT})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "${_env}")
endfunction()
