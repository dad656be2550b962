# Writes OUT, a C++ source whose function NAME (in namespace NAMESPACE, declared in HEADER) answers
# the bytes of SOURCE as a std::string_view. Run by a build step (cmake -P), so an edit of the text
# rebuilds only that source.
file(READ ${SOURCE} text)
if(text MATCHES "\\)txt\"")
  message(FATAL_ERROR "${SOURCE} holds the raw string's end and cannot be embedded")
endif()
file(RELATIVE_PATH shown ${ROOT} ${SOURCE})
set(code "// Written by cmake/embed_text.cmake from ${shown}.\n#include \"${HEADER}\"\n\n")
string(APPEND code "namespace ${NAMESPACE} {\n\nstd::string_view ${NAME}() {\n    return R\"txt(${text})txt\";\n}\n\n}  // namespace ${NAMESPACE}\n")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL code)
  file(WRITE ${OUT} "${code}")
endif()
