# The include rules of the source tree, run as a test:
#   - the core includes nothing of ui/ or platform/, the platform nothing of ui/;
#   - nothing includes the shell (ui/screens/shell/...) but app/main.cpp and
#     the shell's own files (tests may, and benchmarks, which run the program as it runs);
#   - nothing under ui/ includes the wire (core/api, core/endpoints, core/json, core/ws):
#     screens reach the server through the core's typed operations;
#   - nothing under ui/ includes core/client_wire.h or core/client_record.h: the client's
#     API client, store and the record's writer are for the core's own modules, and
#     screens use the client's public face;
#   - nor reaches them, or the API client, the endpoints, the socket or the store, through
#     another header: a core header a screen includes that includes one of them puts the
#     screen back on the wire;
#   - a screen area (ui/screens/<area>/) includes of ui/screens/ only its own folder and
#     flows/, the actions several areas share; the shell also includes each area's
#     <area>_pages.h, whose registrations it puts in the registry. flows/ itself includes
#     no area: what it holds belongs to none of them.
# Usage: cmake -DROOT=<source tree> -P check_includes.cmake
# Fails listing every offending include as "file:line: rule".

cmake_policy(SET CMP0057 NEW) # if(... IN_LIST ...)

if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(violations "")

# The include target as a path from ROOT: relative to the including file when it exists
# there, else under app/ (the include root of the application code).
function(resolve_include file inc out)
  get_filename_component(dir "${file}" DIRECTORY)
  if(EXISTS "${dir}/${inc}")
    get_filename_component(abs "${dir}/${inc}" ABSOLUTE)
  else()
    get_filename_component(abs "${ROOT}/app/${inc}" ABSOLUTE)
  endif()
  file(RELATIVE_PATH rel "${ROOT}" "${abs}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

function(is_shell path out)
  if(path MATCHES "^app/ui/screens/shell/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The area of a path under ui/screens/ (its first folder there), or an empty text.
function(screen_area path out)
  if(path MATCHES "^app/ui/screens/([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The lines of a file as a list.
function(read_lines file out)
  # One list element per line: the characters a CMake list would split or join on
  # (";", brackets, backslashes) are masked first, so line numbers stay true.
  file(READ "${file}" content)
  string(REPLACE "\\" "<bs>" content "${content}")
  string(REPLACE ";" "<sc>" content "${content}")
  string(REPLACE "[" "<lb>" content "${content}")
  string(REPLACE "]" "<rb>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# What a screen may not reach through the headers it includes.
set(wire_headers "^app/core/(api|endpoints|ws|store|client_wire|client_record)\\.h$")

# The first wire header reached from `start` through the includes of the tree, as
# "<header> through <file>", or an empty text; the answer is kept per start.
function(wire_reached start out)
  if(DEFINED reached_${start})
    set(${out} "${reached_${start}}" PARENT_SCOPE)
    return()
  endif()
  set(queue "${start}")
  set(seen "")
  set(found "")
  while(queue AND NOT found)
    list(POP_FRONT queue node)
    if(node IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${node}")
    foreach(next IN LISTS includes_${node})
      if(next MATCHES "${wire_headers}")
        set(found "${next} through ${node}")
        break()
      endif()
      if(DEFINED includes_${next} AND NOT next IN_LIST seen)
        list(APPEND queue "${next}")
      endif()
    endforeach()
  endwhile()
  set(reached_${start} "${found}" PARENT_SCOPE)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(sources "")
foreach(top app host tools bench)
  if(EXISTS "${ROOT}/${top}")
    file(GLOB_RECURSE found LIST_DIRECTORIES false
         "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.hpp" "${ROOT}/${top}/*.cpp")
    list(APPEND sources ${found})
  endif()
endforeach()

# What each file of the tree includes, as paths from ROOT, in includes_<path>; only the
# files of the tree are followed further (Qt and the standard library are not).
foreach(file IN LISTS sources)
  file(RELATIVE_PATH self "${ROOT}" "${file}")
  read_lines("${file}" lines)
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      resolve_include("${file}" "${CMAKE_MATCH_1}" target)
      list(APPEND found "${target}")
    endif()
  endforeach()
  set(includes_${self} "${found}")
endforeach()

foreach(file IN LISTS sources)
  file(RELATIVE_PATH self "${ROOT}" "${file}")
  is_shell("${self}" self_is_shell)
  screen_area("${self}" self_area)
  read_lines("${file}" lines)
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      continue()
    endif()
    set(inc "${CMAKE_MATCH_1}")
    resolve_include("${file}" "${inc}" target)
    set(rule "")
    if(self MATCHES "^app/core/" AND target MATCHES "^app/(ui|platform)/")
      set(rule "the core includes nothing of ui/ or platform/")
    elseif(self MATCHES "^app/platform/" AND target MATCHES "^app/ui/")
      set(rule "the platform includes nothing of ui/")
    elseif(self MATCHES "^app/ui/" AND target MATCHES "^app/core/(api|endpoints|json|ws)\\.h$")
      set(rule "ui/ includes nothing of the wire")
    elseif(self MATCHES "^app/ui/" AND target MATCHES "^app/core/client_(wire|record)\\.h$")
      set(rule "ui/ uses the client's public face only")
    elseif(self MATCHES "^app/ui/" AND target MATCHES "^app/core/" AND DEFINED includes_${target})
      wire_reached("${target}" reached)
      if(reached)
        set(rule "ui/ reaches the wire: ${reached}")
      endif()
    endif()
    if(NOT rule)
      is_shell("${target}" target_is_shell)
      screen_area("${target}" target_area)
      if(target_is_shell AND NOT self_is_shell AND NOT self STREQUAL "app/main.cpp" AND NOT self MATCHES "^bench/")
        set(rule "only main.cpp includes the shell")
      elseif(self_area AND target_area AND NOT target_area STREQUAL self_area AND NOT target_area STREQUAL "flows")
        if(NOT self_is_shell OR NOT target STREQUAL "app/ui/screens/${target_area}/${target_area}_pages.h")
          set(rule "a screen area includes its own folder and flows/ only")
        endif()
      endif()
    endif()
    if(rule)
      list(APPEND violations "${self}:${n}: #include \"${inc}\": ${rule}")
    endif()
  endforeach()
endforeach()

if(violations)
  foreach(v IN LISTS violations)
    message(NOTICE "${v}")
  endforeach()
  list(LENGTH violations count)
  message(FATAL_ERROR "${count} include(s) break the include rules")
endif()
message(STATUS "include rules hold")
