# Compiler, warning, sanitizer and cache settings shared by every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

if(DEFINED ENV{CI})
  set(_qv_werror_default ON)
else()
  set(_qv_werror_default OFF)
endif()
option(QV_WERROR "Treat warnings as errors" ${_qv_werror_default})
option(QV_BUILD_TESTS "Build unit and end-to-end tests" ON)
option(QV_BUILD_BENCHMARKS "Build the benchmarks" ON)
set(QV_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address;undefined, or thread")

add_compile_options(-Wall -Wextra)
if(QV_WERROR)
  add_compile_options(-Werror)
endif()

if(QV_SANITIZE)
  list(JOIN QV_SANITIZE "," _qv_san)
  add_compile_options(-fsanitize=${_qv_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_qv_san})
endif()
# The suite starts some four thousand sanitized processes, and a position-
# independent executable has the dynamic loader relocate its sanitizer
# metadata, vtables and tables page by page at every start: a third of a
# short test's CPU time in the window tests. Executables of an
# AddressSanitizer build are linked at a fixed address instead (their
# objects stay position-independent); the shipped build keeps its
# position-independent programs.
if("address" IN_LIST QV_SANITIZE)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()

# qv_build_time_tool(<target>...): the host tools that run during the build
# (the IPC generator, the art generator) and the libraries only they link
# are built without sanitizers. A sanitizer there can only stop the build
# (ThreadSanitizer reports Qt's own thread pool, which it cannot see into,
# and fails the tool with exit code 66); their code is checked under the
# sanitizers through its unit tests, which link the sanitized libraries.
function(qv_build_time_tool)
  foreach(target IN LISTS ARGN)
    foreach(property COMPILE_OPTIONS LINK_OPTIONS)
      get_target_property(_options ${target} ${property})
      if(_options)
        list(FILTER _options EXCLUDE REGEX "^-f(no-)?sanitize")
        set_property(TARGET ${target} PROPERTY ${property} "${_options}")
      endif()
    endforeach()
  endforeach()
endfunction()

# ccache caches sources compiled with a precompiled header only with these
# sloppinesses (the header is made just before its users compile). With the
# source root as its base folder and the working folder left out of the
# hash, a clone of the same commit in another folder (CI's) finds what a
# build of this one compiled: ccache hands the compiler paths relative to
# the build tree, which the prefix maps below turn into the names the
# sources have in the repository.
find_program(QV_CCACHE ccache)
if(QV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_qv_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true ${QV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_qv_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_qv_launcher})
endif()

# lld links in a third of GNU ld's time, and a build links some ninety
# programs (the test executables, the stand-ins, the benchmarks). It takes
# a member of a static archive only for a symbol no earlier input defines,
# as GNU ld does, but looks up every archive of the command line whatever
# their order. GNU ld where lld is missing, and for a target whose
# QV_GNU_LD property is set (qv_link_relocations_packed).
option(QV_LLD "Link with lld when it is installed" ON)
include(CheckLinkerFlag)
if(QV_LLD)
  check_linker_flag(CXX -fuse-ld=lld QV_HAVE_LLD)
  if(QV_HAVE_LLD)
    # The compiler puts start-up code, code it judges cold and code run at
    # exit in sections of their own (.text.startup, .text.unlikely,
    # .text.exit); GNU ld gathers each kind, lld only when asked. Gathered,
    # the cold code no longer fills the pages of the code that runs, and the
    # static initialisers share a few pages instead of touching one in
    # every part of the program.
    add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QV_GNU_LD>>>:-fuse-ld=lld>"
                     "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:QV_GNU_LD>>>:-Wl,-z,keep-text-section-prefix>")
  endif()
endif()

# A program's relative relocations packed (DT_RELR): the loader reads and
# keeps resident 24 bytes of each otherwise (some 200 KB for the client
# program, read at every start). The lld installed here packs them without
# the GLIBC_ABI_DT_RELR dependency that glibc demands beside them; GNU ld
# adds it, and needs well under a second for one program. Position
# independence and the read-only relocated data stay as they are.
# A linker that does not know the option only warns: the check fails on it.
check_linker_flag(CXX "-fuse-ld=bfd;LINKER:--fatal-warnings;LINKER:-z,pack-relative-relocs" QV_HAVE_PACKED_RELOCS)
function(qv_link_relocations_packed target)
  if(QV_HAVE_PACKED_RELOCS)
    set_target_properties(${target} PROPERTIES QV_GNU_LD ON)
    target_link_options(${target} PRIVATE -fuse-ld=bfd LINKER:-z,pack-relative-relocs)
  endif()
endfunction()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Assertions name the source file as the build names it, relative to the
# repository (for example _COMMON/lib/ESL/Src/ESL_String.cpp).
# The second map is the same folder as the build tree names it when a
# compiler cache has made the paths relative; the debug data's working
# folder is the build tree itself (".") so that an object taken from the
# cache names no other clone's folder.
file(RELATIVE_PATH _qv_source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
# RELATIVE_PATH may end in a slash ("../../"); the map adds its own.
string(REGEX REPLACE "/+$" "" _qv_source_from_build "${_qv_source_from_build}")
add_compile_options("-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
if(_qv_source_from_build)
  add_compile_options("-fmacro-prefix-map=${_qv_source_from_build}/=")
endif()
add_compile_options("-fdebug-prefix-map=${CMAKE_BINARY_DIR}=.")

# Unity builds of the libraries (see QV_UNITY in cmake/QVTesting.cmake for
# the test executables): a library's sources are compiled a batch at a
# time, so the headers every source of it reads are parsed, and their
# inline code generated, once a batch. A batch is one translation unit:
# file-local names (helpers in an anonymous namespace, statics, constants,
# aliases to different types) must differ between the sources of one
# library, whatever batch they fall in (scripts/unity-clashes.py lists the
# names two sources of a target define), and so must a file-local name and
# a name of a header another source of the library includes. Sources with
# compile definitions or options of their own are compiled apart by CMake
# itself, those in QV_UNITY_APART (cmake/QVTesting.cmake) too.
# The IPC generator's core is not among them: every generated source waits
# for the generator, and its sources compile faster side by side than in
# one batch.
option(QV_UNITY_LIBS "Unity builds of the libraries in QV_UNITY_LIBRARIES" ON)
set(QV_UNITY_LIBRARIES
  esl xrpc qvplatform qvaudio commondll qvuilibu_core qvwav
  kph7_config kph7_events kph7_phone kph7_engine_parts kph7_sip sdf_toolkit kph7_rtp kph7_crypto
  kph7_ui kph7_runtime kph7_exports tsp_core pbx_core
  qvuser_core qvuser_calls qvuser_voicemail qvuser_callrules)
# Called once every target is defined (top-level CMakeLists.txt).
function(qv_unity_libraries)
  if(NOT QV_UNITY_LIBS)
    return()
  endif()
  foreach(target IN LISTS QV_UNITY_LIBRARIES)
    if(NOT TARGET ${target})
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH_SIZE})
    # The sources listed in QV_UNITY_APART (cmake/QVTesting.cmake) are
    # compiled on their own.
    get_target_property(_sources ${target} SOURCES)
    get_target_property(_source_dir ${target} SOURCE_DIR)
    foreach(_source IN LISTS _sources)
      get_filename_component(_path "${_source}" ABSOLUTE BASE_DIR "${_source_dir}")
      file(RELATIVE_PATH _path "${PROJECT_SOURCE_DIR}" "${_path}")
      if(_path IN_LIST QV_UNITY_APART)
        set_source_files_properties(${_source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    # GCC takes every file a unity source includes for a header and warns
    # of a type in an anonymous namespace used by a member as if other
    # translation units could see it; here they cannot.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endforeach()
endfunction()
