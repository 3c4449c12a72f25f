# Writes the linker's dynamic list for the executable: the symbols the
# window module takes from it, not the executable's thousands of others.
# Every start looks each library symbol up in the executable's table
# first, so a short table is quicker to search; the module's calls into
# core still find their functions.
#
#   cmake -DNM=<nm> -DMODULE=<module> -DOUT=<list> -P window_exports.cmake
#
# Listed: what the module leaves undefined, and the data it defines
# itself (inline variables, static locals, type information), so that the
# executable's copy stays the one both use. A name the executable does
# not define is passed over by the linker.
execute_process(COMMAND ${NM} -D ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line ${lines})
  if(line MATCHES "^[0-9a-f ]* ([UwvBbDdRrVu]) ([^ @]+)")
    list(APPEND names "${CMAKE_MATCH_2}")
  endif()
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
