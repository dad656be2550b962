# Writes the program's dynamic list: every name in the desktop module's table of dynamic symbols, so
# each of them the program defines is exported and the module binds to the program's copy, as it did
# when the program exported everything; the rest stays out of the program's table, which the dynamic
# linker reads at the look-ups of every library the window loads (1.8 MiB of the program's memory
# with 16,000 names in it). Written again only when the names change, so the program is not linked
# again for nothing.
#   cmake -DNM=nm -DMODULE=tarnwick-desktop.so -DOUT=desktop-module.symbols -P desktop_module_symbols.cmake
execute_process(COMMAND "${NM}" -D --format=posix "${MODULE}" OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${MODULE}'s dynamic symbols")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names "")
foreach(line IN LISTS lines)
  # "name type value size", the name with its version after "@" for one a library defines.
  string(REGEX REPLACE "[ @].*" "" name "${line}")
  if(name)
    list(APPEND names "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${MODULE} has no dynamic symbols")
endif()
list(JOIN names ";\n  " body)
file(WRITE "${OUT}.new" "{\n  ${body};\n};\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
