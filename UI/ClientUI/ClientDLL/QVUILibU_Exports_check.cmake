# Checks the dynamic symbol table of the client library (cmake -P).
#   NM             the nm program
#   LIBRARY        the shared library
#   EXPORTS        the list of C exports, one a line ('#' starts a comment)
#   GENERATED_DIR  the generated IPC headers; every IPC_EXPORT declaration
#                  there must be exported under its namespace (a C one
#                  under its plain name). Left out for a library with no
#                  records (only the listed exports count)
#   FUNCTION_TYPE_INFO  ON where clang's UndefinedBehaviorSanitizer checks
#                  calls through function pointers: the type information of
#                  function types is then exported too, and not counted
# Every defined dynamic symbol must be one of those, or one the linker
# defines itself; everything listed must be there.

cmake_minimum_required(VERSION 3.25)

foreach(var NM LIBRARY EXPORTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# CMake lists split on ';' and keep bracketed runs together: neither may
# appear inside a name we put in a list.
function(qv_sanitize out text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ---- what must be exported
file(STRINGS "${EXPORTS}" _lines)
set(expected)
foreach(line IN LISTS _lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  list(APPEND expected "${line}")
endforeach()

set(_headers)
if(DEFINED GENERATED_DIR)
  file(GLOB _headers "${GENERATED_DIR}/*.h")
  if(NOT _headers)
    message(FATAL_ERROR "no generated headers in ${GENERATED_DIR}")
  endif()
endif()
set(ipc_count 0)
foreach(header IN LISTS _headers)
  file(STRINGS "${header}" _decls REGEX "^(namespace [A-Za-z_0-9]+|} // namespace.*|(extern \"C\" )?IPC_EXPORT .*)$")
  set(namespace "")
  foreach(decl IN LISTS _decls)
    if(decl MATCHES "^namespace ([A-Za-z_0-9]+)$")
      set(namespace "${CMAKE_MATCH_1}::")
    elseif(decl MATCHES "^} // namespace")
      set(namespace "")
    elseif(decl MATCHES "([A-Za-z_0-9]+)\\(")
      list(APPEND expected "${namespace}${CMAKE_MATCH_1}")
      math(EXPR ipc_count "${ipc_count} + 1")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES expected)

# ---- what is exported: "<address> <type> <demangled name>"
execute_process(COMMAND "${NM}" -D -C --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE _table RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${_err}")
endif()
qv_sanitize(_table "${_table}")
string(REPLACE "\n" ";" _rows "${_table}")

# Clang's function-type check (UndefinedBehaviorSanitizer's "function")
# puts the type information of each function's type beside the function,
# so that a call through a pointer of another type is seen; it is exported
# where its types are the standard library's ("typeinfo for void
# (std::string const&)"). Their addresses, found by their mangled names
# (_ZTIF..., _ZTSF...).
set(function_type_info)
if(FUNCTION_TYPE_INFO)
  execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE _mangled RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${_err}")
  endif()
  string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] _ZT[IS]F[^\n]*" _mangled "${_mangled}")
  foreach(row IN LISTS _mangled)
    string(REGEX REPLACE " .*$" "" _address "${row}")
    list(APPEND function_type_info "${_address}")
  endforeach()
endif()

set(linker_symbols _init _fini _edata _end __bss_start)
set(seen)
set(unexpected)
foreach(row IN LISTS _rows)
  if(NOT row MATCHES "^([0-9a-fA-F]+) ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(address "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_3}")
  # A function's parameter list is not part of its name.
  string(REGEX REPLACE "\\(.*$" "" base "${name}")
  # AddressSanitizer adds an ODR indicator beside each exported variable.
  set(indicated "")
  if(base MATCHES "^__odr_asan\\.(.+)$")
    set(indicated "${CMAKE_MATCH_1}")
  endif()
  if(base IN_LIST expected)
    list(APPEND seen "${base}")
  elseif(indicated AND indicated IN_LIST expected)
    # the variable itself is counted on its own row
  elseif(address IN_LIST function_type_info)
    # the sanitizer's, not the interface's
  elseif(NOT base IN_LIST linker_symbols)
    list(APPEND unexpected "${name}")
  endif()
endforeach()

set(missing ${expected})
if(seen)
  list(REMOVE_ITEM missing ${seen})
endif()

list(LENGTH expected _n_expected)
list(LENGTH seen _n_seen)
message(STATUS "${_n_seen} of ${_n_expected} expected exports found (${ipc_count} IPC helpers declared)")
set(_failed FALSE)
if(missing)
  list(JOIN missing "\n  " _text)
  message(SEND_ERROR "Not exported:\n  ${_text}")
  set(_failed TRUE)
endif()
if(unexpected)
  list(JOIN unexpected "\n  " _text)
  message(SEND_ERROR "Exported but not part of the interface:\n  ${_text}")
  set(_failed TRUE)
endif()
if(_failed)
  message(FATAL_ERROR "the export table of ${LIBRARY} is wrong")
endif()
