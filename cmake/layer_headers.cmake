# The headers a layer target shows to those who link it, and the ones it keeps to itself.
#
# No source folder is anyone's include path. A layer target's public headers are reached through
# forwarding headers in ${CMAKE_BINARY_DIR}/include/<target>/<prefix>/, the target's PUBLIC include
# folder, so that "engine/store.h" is there for whoever links oe_engine and "engine/sql_connection.h"
# is there for nobody: a module that includes an internal header of a layer below does not compile.
# The internal headers get forwarders in include-internal/<target>/, a PRIVATE include folder of the
# target itself and of the consumers oe_internal_headers names (its own tests).
#
#   oe_layer_headers(<target> [PREFIX <prefix>] [HEADERS <h>...] [INTERNAL <h>...] [OTHERS <h>...])
#
# The headers are those of the current source folder. PREFIX is the folder as includes name it
# (default: its path below foundation/, or below the project). HEADERS are the public headers
# (default: every *.h of the folder that is neither INTERNAL nor OTHERS, headers of another target
# in the same folder).

function(_oe_forward target kind prefix headers)
  set(dir ${CMAKE_BINARY_DIR}/${kind}/${target}/${prefix})
  file(GLOB stale RELATIVE ${dir} ${dir}/*)
  foreach(h IN LISTS headers)
    list(REMOVE_ITEM stale ${h})
    # Written only when the text changes, so that a configure run rebuilds nothing.
    file(CONFIGURE OUTPUT ${dir}/${h}
         CONTENT "#pragma once\n// Generated: ${prefix}/${h} of ${target}.\n#include \"${CMAKE_CURRENT_SOURCE_DIR}/${h}\"\n"
         @ONLY)
  endforeach()
  foreach(h IN LISTS stale)
    file(REMOVE ${dir}/${h})
  endforeach()
endfunction()

function(oe_layer_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "HEADERS;INTERNAL;OTHERS")
  if(NOT DEFINED arg_PREFIX)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "^foundation/" "" arg_PREFIX "${rel}")
  endif()
  if(NOT arg_HEADERS)
    file(GLOB arg_HEADERS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(h IN LISTS arg_INTERNAL arg_OTHERS)
      list(REMOVE_ITEM arg_HEADERS ${h})
    endforeach()
  endif()
  _oe_forward(${target} include "${arg_PREFIX}" "${arg_HEADERS}")
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/include/${target})
  _oe_forward(${target} include-internal "${arg_PREFIX}" "${arg_INTERNAL}")
  if(arg_INTERNAL)
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include-internal/${target})
  endif()
endfunction()

# `consumer` (a test of the target's own) sees the internal headers of `target` too.
function(oe_internal_headers consumer target)
  target_include_directories(${consumer} PRIVATE ${CMAKE_BINARY_DIR}/include-internal/${target})
endfunction()
