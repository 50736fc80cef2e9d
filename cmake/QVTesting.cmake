# Unit tests sit beside their code as *_test.cpp; each library gets one
# GoogleTest executable that ctest runs suite by suite.

if(QV_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Clang's precompiled header names the headers it was made from by their
# absolute paths and is refused where they are missing, so a compiler
# cache cannot hand it (nor the objects compiled with it) to a clone in
# another folder: a clang build goes without, which costs its
# AddressSanitizer tree a quarter more compile time, still a third less
# than GCC's with them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_qv_pch_default OFF)
else()
  set(_qv_pch_default ON)
endif()
option(QV_PCH "Precompiled headers for the unit-test executables" ${_qv_pch_default})
# Unity builds of the unit-test executables: their sources are compiled a
# batch at a time, one translation unit for several files, so GoogleTest
# and the code under test are parsed, and their inline code generated,
# once a batch rather than once a file (esl_tests under ASan: 213 s of CPU
# one by one, 96 s in batches). Sources keep their own paths, so __FILE__
# and the line of a failure stay as they are. Only the executables in
# QV_UNITY_TARGETS are built this way: a target joins once it builds and
# passes so in every build that compiles it (ASan, plain, TSan).
option(QV_UNITY "Unity builds of the unit-test executables in QV_UNITY_TARGETS" ON)
set(QV_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per translation unit of a unity build")
set(QV_UNITY_TARGETS
  commondll_tests esl_tests ipc_tests qvaudio_tests qvidl_tests qvplatform_tests xrpc_tests
  qvuilibu_tests qvwav_tests idlewatch_tests qvuser_callrules_tests qvuser_voicemail_tests
  qvuser_core_tests qvuser_calls_tests qvgrid_tests qvuser_addressbook_tests)
# The engine's, the telephony provider's and the stand-ins' tests.
list(APPEND QV_UNITY_TARGETS
  kph7_config_tests kph7_crypto_tests kph7_phone_tests kph7_rtp_tests kph7_runtime_tests kph7_sip_tests
  sdf_toolkit_tests tsp_tests pbx_tests sip_peer_flow_tests)
# Test sources compiled on their own in a unity build, named from the
# repository's root (KPH7/SIP/Sessions/KPSession_test.cpp, say). A batch is
# one translation unit: two of its sources that define the same file-local
# name (a helper in an anonymous namespace, a static, a using-alias to
# another type) fail with "redefinition of ...", one's helper named like a
# type of a header a later source includes makes that name "ambiguous",
# one's overload may be called in place of the other's, and a macro one
# defines reaches the sources after it; the same goes for a file-local class
# named like one a test header of the target defines (a shared fake), which
# the script below cannot see. The fix: give the helper a name of its own
# file (or #undef the macro at the file's end); only where that is not
# trivial, list the file here. scripts/unity-clashes.py <build tree> lists
# the names two sources of one target define, before a target joins.
set(QV_UNITY_APART
  # The libraries' (cmake/QVOptions.cmake), for the same reasons: the
  # graphic sets' source opens their namespace to the whole file, and its
  # sets share names with records of the interface description;
  UI/ClientUI/Forms/MainWindow/QVUserGraphicRes.cpp
  # GCC 12 inlines the grid's base event handler into the derived one and
  # then reports the key-event cast behind its type check as out of bounds.
  UI/components/Grid/KovrinGrid.cpp
  # Xlib's headers define Bool and Status as macros, which break every Qt
  # header a later source of the batch includes.
  UI/ClientUI/Forms/Core/Presence/ActivitySourceX11.cpp
  # The engine's toolkit callbacks, which a test program's stand-ins
  # replace: each an object of its own in the archive, taken only where
  # nothing else defines them (a batch holding them would be taken for its
  # other sources and clash with the stand-ins).
  KPH7/SIP/Callbacks/KPSipCallCallbacks.cpp
  KPH7/SIP/Callbacks/KPSipTransactionCallbacks.cpp)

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

# GCC 12 inlines std::string's operator+ differently behind a precompiled
# header and then reports out-of-bounds copies that cannot happen (its
# -Warray-bounds false positives on basic_string): a warning, not an error,
# in the tests and benchmarks.
function(qv_pch_array_bounds target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-error=array-bounds)
  endif()
endfunction()

# A benchmark program shares the precompiled header of its kind
# (qv_shared_pch below).
function(qv_bench_pch target)
  if(QV_PCH)
    set_property(GLOBAL APPEND PROPERTY QV_SHARED_PCH_USERS ${target})
  endif()
endfunction()

# Unit-test executables run a process per GoogleTest suite (see
# cmake/QVTestSuites.cmake); the end-to-end tests under tests/, whose cases
# share peers, ports and folders of the machine, a process per case.
# QV_TEST_PER_CASE=ON runs every executable case by case.
option(QV_TEST_PER_CASE "One test process per GoogleTest case in every test executable" OFF)

# qv_add_unit_tests(<name> [PLAIN] [NO_UNITY] [PER_CASE] SOURCES <files...> LIBS <targets...>
#                   [ENVIRONMENT <VAR=value...>] [FILTER <gtest filter>]
#                   [PER_CASE_SUITES <suite...>])
# PLAIN: the executable holds checks that only the plain build runs.
# NO_UNITY: its sources are compiled one by one (see QV_UNITY).
# PER_CASE: a process per case, as under tests/.
# PER_CASE_SUITES: the suites of a grouped executable whose cases need a
# process each (a singleton that cannot start twice in one process).
# FILTER: only the tests it matches are registered, named "<name>.<test>"
# so that they never collide with another executable's of the same source.
function(qv_add_unit_tests name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "PLAIN;NO_UNITY;PER_CASE" "FILTER;RESOURCE_LOCK;TIMEOUT"
    "SOURCES;LIBS;ENVIRONMENT;PER_CASE_SUITES" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  # Parsing GoogleTest and Qt is most of a test source's compile time; for
  # one or two sources the header costs more than it saves.
  list(FILTER ARG_SOURCES INCLUDE REGEX "\\.cpp$")
  list(LENGTH ARG_SOURCES _count)
  if(QV_UNITY AND NOT ARG_NO_UNITY AND name IN_LIST QV_UNITY_TARGETS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})
    set(_apart 0)
    foreach(_source IN LISTS ARG_SOURCES)
      get_filename_component(_path "${_source}" ABSOLUTE)
      file(RELATIVE_PATH _path "${PROJECT_SOURCE_DIR}" "${_path}")
      if(_path IN_LIST QV_UNITY_APART)
        set_source_files_properties(${_source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        math(EXPR _apart "${_apart} + 1")
      endif()
    endforeach()
    # GCC takes every file a unity source includes for a header, and warns
    # of a fixture in an anonymous namespace as if it could be seen from
    # other translation units; here it cannot.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    # What the compiler sees are the batches.
    math(EXPR _count "(${_count} - ${_apart} + ${QV_UNITY_BATCH_SIZE} - 1) / ${QV_UNITY_BATCH_SIZE} + ${_apart}")
  endif()
  if(QV_PCH AND _count GREATER 2)
    target_precompile_headers(${name} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/qv-test-pch.h")
    qv_pch_array_bounds(${name})
  elseif(QV_PCH)
    # The header made once for all executables like it (qv_shared_pch).
    set_property(GLOBAL APPEND PROPERTY QV_SHARED_PCH_USERS ${name})
  endif()
  # Seconds a test may take; end-to-end tests with slow peers ask for more.
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(_properties TIMEOUT ${ARG_TIMEOUT})
  # Tests that share what a machine has only once (here: the end-to-end
  # calls with their registrar, sipp and tshark on loopback) run one at a
  # time among themselves, beside the rest of the suite.
  # They start first: ctest takes tests in order of cost, and on a fresh
  # tree (no cost data yet) in the order they were defined, which put these
  # programs last, so their tests ran one after another at the suite's end
  # with the other cores idle. Taken first, each waits for the lock while the
  # rest of the suite fills the other cores.
  if(ARG_RESOURCE_LOCK)
    list(APPEND _properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK} COST 1000)
  endif()
  if(ARG_PLAIN)
    list(APPEND _properties LABELS plain)
    qv_plain_targets(${name})
  endif()
  # Every test process runs with private roots for the registry hives, the
  # named-object table and the XDG folders (cmake/qv-test-env.sh), made
  # fresh for each run: ctest runs the discovered tests through the
  # target's emulator.
  # (A test without environment items of its own passes none, not an
  # empty one.)
  set(_emulator "${PROJECT_SOURCE_DIR}/cmake/qv-test-env.sh" "${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp" ${ARG_ENVIRONMENT} --)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${_emulator}")
  file(RELATIVE_PATH _folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT (QV_TEST_PER_CASE OR ARG_PER_CASE OR ARG_FILTER OR _folder MATCHES "^tests(/|$)"))
    list(REMOVE_AT _properties 0 1)
    _qv_suite_tests(${name} "${ARG_TIMEOUT}" "${_emulator}" "${_properties}" "${ARG_PER_CASE_SUITES}")
    return()
  endif()
  set(_selection)
  if(ARG_FILTER)
    set(_selection TEST_FILTER "${ARG_FILTER}" TEST_PREFIX "${name}.")
  endif()
  gtest_discover_tests(${name}
    ${_selection}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${_properties})
endfunction()

# Registers <name>'s tests a suite at a time: a file included by ctest
# lists the executable's suites (cmake/QVTestSuites.cmake). Each suite
# writes GoogleTest's XML report under <build>/gtest-results/<name>/, where
# scripts/test.sh finds the cases a suite skipped.
function(_qv_suite_tests name timeout emulator properties per_case_suites)
  set(_quoted "")
  foreach(_item IN LISTS emulator)
    string(APPEND _quoted " [==[${_item}]==]")
  endforeach()
  set(_props "")
  foreach(_item IN LISTS properties)
    string(APPEND _props " [==[${_item}]==]")
  endforeach()
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${_include}" CONTENT
"set(_qv_exe [==[$<TARGET_FILE:${name}>]==])
set(_qv_name [==[${name}]==])
set(_qv_emulator [==[${emulator}]==])
set(_qv_emulator_quoted [===[${_quoted}]===])
set(_qv_ctest_file [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_tests.cmake]==])
set(_qv_results [==[${CMAKE_BINARY_DIR}/gtest-results/${name}]==])
set(_qv_timeout ${timeout})
set(_qv_properties [===[${_props}]===])
set(_qv_per_case_suites [==[${per_case_suites}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/QVTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()

# The targets whose compile flags shape <target>'s: those it links and, from
# there on, those each of them passes on to its users.
function(_qv_compile_closure target out)
  set(_seen)
  set(_todo ${target})
  list(LENGTH _todo _left)
  while(_left GREATER 0)
    list(POP_FRONT _todo _item)
    list(LENGTH _todo _left)
    if(_item IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_item})
    if(NOT TARGET ${_item})
      continue()
    endif()
    get_target_property(_imported ${_item} IMPORTED)
    if(_imported)
      continue()
    endif()
    if(_item STREQUAL target)
      get_target_property(_libs ${_item} LINK_LIBRARIES)
    else()
      get_target_property(_libs ${_item} INTERFACE_LINK_LIBRARIES)
    endif()
    if(NOT _libs)
      continue()
    endif()
    foreach(_lib IN LISTS _libs)
      # Libraries linked but not compiled against (a static library's
      # private ones) do not shape the flags.
      if(NOT _lib MATCHES "^\\$<")
        list(APPEND _todo ${_lib})
      endif()
    endforeach()
    list(LENGTH _todo _left)
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# Most test executables (the end-to-end tests above all) and the benchmark
# programs have one or two sources: a header of their own would cost more
# than it saves, yet each of them parses GoogleTest or Google Benchmark and,
# most, Qt's widgets. They share one precompiled header a kind, made once
# by a program of its own (qv-pch-host.cpp) with the same flags: GoogleTest
# or Google Benchmark, each with or without Qt's widgets. GCC takes a
# precompiled header only where the flags that shape it (position-
# independent executable, optimisation, the Qt modules' definitions) are the
# same; -Winvalid-pch, an error under QV_WERROR, says where they are not.
# Called once every target is defined (top-level CMakeLists.txt).
function(qv_shared_pch)
  get_property(_users GLOBAL PROPERTY QV_SHARED_PCH_USERS)
  if(NOT _users)
    return()
  endif()
  foreach(_user IN LISTS _users)
    _qv_compile_closure(${_user} _closure)
    if("benchmark::benchmark" IN_LIST _closure)
      set(_kind bench)
    else()
      set(_kind test)
    endif()
    if("Qt6::Widgets" IN_LIST _closure)
      string(APPEND _kind _qt)
    elseif(_closure MATCHES "Qt6::")
      # Qt without its widgets: Qt's position-independent code and the
      # modules' definitions match neither header; such a program compiles
      # without one.
      continue()
    endif()
    set(_host qv_pch_${_kind})
    if(NOT TARGET ${_host})
      add_executable(${_host} "${PROJECT_SOURCE_DIR}/cmake/qv-pch-host.cpp")
      if(_kind MATCHES "^bench")
        find_package(benchmark REQUIRED)
        target_link_libraries(${_host} PRIVATE benchmark::benchmark)
        target_precompile_headers(${_host} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/qv-bench-pch.h")
      else()
        target_link_libraries(${_host} PRIVATE GTest::gtest GTest::gmock)
        target_precompile_headers(${_host} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/qv-test-pch.h")
      endif()
      if(_kind MATCHES "_qt$")
        find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets)
        target_link_libraries(${_host} PRIVATE Qt6::Widgets)
      endif()
      target_link_libraries(${_host} PRIVATE Threads::Threads)
    endif()
    target_precompile_headers(${_user} REUSE_FROM ${_host})
    qv_pch_array_bounds(${_user})
  endforeach()
endfunction()
