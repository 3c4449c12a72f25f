# Writes the linker's dynamic list for the executable: the symbols the
# program's modules (the window, the sync client) take from it, not the
# executable's thousands of others. Every start looks each library symbol
# up in the executable's table first, so a short table is quicker to
# search; the modules' calls into core still find their functions.
#
#   cmake -DNM=<nm> -DMODULE=<module>... -DOUT=<list> [-DRUNTIME=<archive>... -DPULL=<script>]
#         -P module_exports.cmake
#
# MODULE and RUNTIME are ";"-lists. Listed: what a module leaves
# undefined, and the data it defines itself (inline variables, static
# locals, type information), so that the executable's copy stays the one
# all use. A name the executable does not define is passed over by the
# linker.
#
# With RUNTIME (the C++ runtime's archives, which the executable links
# statically), PULL is a linker script that makes the executable take from
# them every symbol a module needs, not only those the executable's own
# code calls: the modules have no runtime of their own.

# The lines `nm <options> <file>` prints, as a list.
function(nm_lines out file)
  execute_process(COMMAND ${NM} ${ARGN} ${file} OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${file}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(names)
set(undefined)
foreach(module ${MODULE})
  nm_lines(lines ${module} -D)
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-f ]* ([UwvBbDdRrVu]) ([^ @]+)")
      list(APPEND names "${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_1 STREQUAL "U" OR CMAKE_MATCH_1 STREQUAL "w" OR CMAKE_MATCH_1 STREQUAL "v")
        list(APPEND undefined "${CMAKE_MATCH_2}")
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name ${names})
  string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)

if(PULL)
  # A variable per name the runtime defines: a list search would make this
  # quadratic.
  foreach(archive ${RUNTIME})
    nm_lines(lines ${archive} --defined-only)
    foreach(line ${lines})
      if(line MATCHES "^[0-9a-f]+ [TWVDRBiu] ([^ ]+)$")
        set(_runtime_${CMAKE_MATCH_1} ON)
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES undefined)
  list(SORT undefined)
  set(pulled "")
  foreach(name ${undefined})
    if(DEFINED _runtime_${name})
      string(APPEND pulled "  ${name}\n")
    endif()
  endforeach()
  set(text "/* What the modules take from the C++ runtime in the executable. */\n")
  if(pulled)
    string(APPEND text "EXTERN(\n${pulled})\n")
  endif()
  file(WRITE ${PULL}.new "${text}")
  file(COPY_FILE ${PULL}.new ${PULL} ONLY_IF_DIFFERENT)
  file(REMOVE ${PULL}.new)
endif()
