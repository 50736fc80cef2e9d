# Tests reach their peers' programs, fixtures and folders of the build tree
# through definitions such as QV_PBX_PROGRAM="/.../peers/pbx/pbx". Such a
# path is absolute, so every object compiled with one holds the folder of
# its tree, and the compiler cache can never hand it to a build of the same
# sources in another folder: CI's fresh clone compiled again every test
# batch that named a path, most of a warm run's compile time.
#
# qv_move_build_paths() (called once all targets exist) moves every
# target's path definitions into one small generated library, where they
# become constants (qv_path_<target>_<name>); the definition then names the
# constant, and every other object compiles the same in any folder. The
# constants are declared in one generated header of names only (the same
# in every folder), read through the program's precompiled header, or
# included into each source of a target without one. Code that pasted
# such a definition to a string literal takes it as a const char* now.
function(_qv_collect_targets out dir)
  get_property(_targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _qv_collect_targets(_more "${_sub}")
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

function(qv_move_build_paths)
  set(_header "${PROJECT_BINARY_DIR}/qv_build_paths.h")
  _qv_collect_targets(_targets "${PROJECT_SOURCE_DIR}")
  set(_declarations "")
  set(_sources "")
  set(_users "")
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(_definitions ${_target} COMPILE_DEFINITIONS)
    if(NOT _definitions)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${_target}" _prefix)
    set(_kept "")
    set(_source "")
    foreach(_definition IN LISTS _definitions)
      set(_path FALSE)
      if(_definition MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"([^\"]*)\"$")
        set(_name "${CMAKE_MATCH_1}")
        set(_value "${CMAKE_MATCH_2}")
        foreach(_root "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
          string(FIND "${_value}/" "${_root}/" _at)
          if(_at EQUAL 0)
            set(_path TRUE)
          endif()
        endforeach()
        if(_value MATCHES "^[$]<TARGET_")
          set(_path TRUE)
        endif()
      endif()
      if(_path)
        set(_constant "qv_path_${_prefix}_${_name}")
        list(APPEND _kept "${_name}=${_constant}")
        string(APPEND _source "extern const char* const ${_constant} = \"${_value}\";\n")
        string(APPEND _declarations "extern const char* const ${_constant};\n")
      else()
        list(APPEND _kept "${_definition}")
      endif()
    endforeach()
    if(_source STREQUAL "")
      continue()
    endif()
    set_property(TARGET ${_target} PROPERTY COMPILE_DEFINITIONS "${_kept}")
    string(APPEND _sources "${_source}")
    list(APPEND _users ${_target})
    # A program with a precompiled header reads the declarations through
    # it (cmake/qv-test-pch.h, cmake/qv-bench-pch.h); any other includes
    # them into each of its sources.
    get_target_property(_own ${_target} PRECOMPILE_HEADERS)
    get_target_property(_reused ${_target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT _own AND NOT _reused)
      target_compile_options(${_target} PRIVATE "SHELL:-include ${_header}")
    endif()
  endforeach()
  if(NOT _users)
    return()
  endif()
  # One library holds every target's constants: a single small object
  # that names the tree's folders, compiled again in each new folder.
  set(_file "${PROJECT_BINARY_DIR}/qv_build_paths.cpp")
  file(GENERATE OUTPUT "${_file}" CONTENT "// The paths of this build tree (cmake/QVBuildPaths.cmake).\n${_sources}")
  add_library(qv_build_paths STATIC "${_file}")
  set_target_properties(qv_build_paths PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
  foreach(_target IN LISTS _users)
    target_link_libraries(${_target} PRIVATE qv_build_paths)
  endforeach()
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      get_target_property(_own ${_target} PRECOMPILE_HEADERS)
      get_target_property(_reused ${_target} PRECOMPILE_HEADERS_REUSE_FROM)
      if(_own OR _reused)
        target_include_directories(${_target} PRIVATE "${PROJECT_BINARY_DIR}")
      endif()
    endif()
  endforeach()
  # Names only, the same in every folder; written only when they change,
  # so that a new configure does not rebuild every user of the header.
  file(WRITE "${_header}.new" "// The constants of each target's build paths (cmake/QVBuildPaths.cmake).\n#pragma once\n${_declarations}")
  file(COPY_FILE "${_header}.new" "${_header}" ONLY_IF_DIFFERENT)
  file(REMOVE "${_header}.new")
endfunction()

# An imported library's interface definitions without the folders it names.
function(qv_drop_test_folders library)
  get_target_property(_definitions ${library} INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER _definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_property(TARGET ${library} PROPERTY INTERFACE_COMPILE_DEFINITIONS "${_definitions}")
endfunction()
