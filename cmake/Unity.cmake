# Unity batches of our own: each batch is a file in the build tree that includes a few sources by a
# path relative to itself. CMake's own unity files (3.25) include them by absolute path, which makes
# every object depend on where the clone lies and keeps ccache from hitting for a clone in another
# folder (CI's).
set(TARNWICK_UNITY_BATCH_SIZE 16)

# tarnwick_unity_sources(<target> <out variable> <source>...): the batch files for the sources.
function(tarnwick_unity_sources target out)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(batches "")
  set(content "")
  set(count 0)
  set(index 0)
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH relative ${dir} ${src})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL TARNWICK_UNITY_BATCH_SIZE)
      file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${content}")
      list(APPEND batches ${dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(content "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${content}")
    list(APPEND batches ${dir}/batch_${index}.cpp)
  endif()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# tarnwick_unity_unit(<target> <index> <out variable> <source>...): one batch file holding all the
# sources, for callers that choose the batches themselves.
function(tarnwick_unity_unit target index out)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(content "")
  foreach(src IN LISTS ARGN)
    file(RELATIVE_PATH relative ${dir} ${src})
    string(APPEND content "#include \"${relative}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${content}")
  set(${out} ${dir}/batch_${index}.cpp PARENT_SCOPE)
endfunction()
