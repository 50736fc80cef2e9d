# qv_product_sources_check(<shipped target>...): the target
# product_sources_check fails when one of the shipped targets, or a library
# of ours that one of them links, compiles a test-only file: a unit test, a
# fake, rig, fixture or test support header, anything under testing/ or
# tests/ (scripts/check-product-sources.py, which follows each source's
# includes). Called once every target is defined; the plain build of the
# test command runs it (plain_checks), a second or less of CPU.

# The targets of this project that <target> links, directly or through
# others, itself included, into the variable <out>.
function(_qv_linked_targets target out)
  set(_seen ${${out}})
  set(_queue ${target})
  while(_queue)
    list(POP_FRONT _queue _item)
    # $<LINK_ONLY:x> of a static library's interface is x.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _item "${_item}")
    if(_item MATCHES "\\$<" OR NOT TARGET "${_item}" OR _item IN_LIST _seen)
      continue()
    endif()
    get_target_property(_imported ${_item} IMPORTED)
    get_target_property(_aliased ${_item} ALIASED_TARGET)
    if(_imported OR _aliased)
      continue()
    endif()
    list(APPEND _seen ${_item})
    foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_links ${_item} ${_property})
      if(_links)
        list(APPEND _queue ${_links})
      endif()
    endforeach()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(qv_product_sources_check)
  set(_targets)
  foreach(_shipped IN LISTS ARGN)
    if(TARGET ${_shipped})
      _qv_linked_targets(${_shipped} _targets)
    endif()
  endforeach()
  set(_content "")
  foreach(_target IN LISTS _targets)
    get_target_property(_dir ${_target} SOURCE_DIR)
    string(APPEND _content "${_target}\tdir\t${_dir}\n"
      "$<$<BOOL:$<TARGET_PROPERTY:${_target},SOURCES>>:${_target}\tsource\t$<JOIN:$<TARGET_PROPERTY:${_target},SOURCES>,\n${_target}\tsource\t>\n>"
      "$<$<BOOL:$<TARGET_PROPERTY:${_target},INCLUDE_DIRECTORIES>>:${_target}\tinclude\t$<JOIN:$<TARGET_PROPERTY:${_target},INCLUDE_DIRECTORIES>,\n${_target}\tinclude\t>\n>")
  endforeach()
  set(_manifest ${CMAKE_BINARY_DIR}/product-sources.lst)
  file(GENERATE OUTPUT ${_manifest} CONTENT "${_content}")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_target(product_sources_check
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check-product-sources.py
            ${_manifest} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
    COMMENT "Checking that no shipped target compiles a test-only file"
    VERBATIM)
endfunction()
