# The spell check's word sources compiled into tarnwick_editor: the word lists beside this file and
# the en_US Hunspell dictionary of the hunspell-en-us package, each as a raw string. Included from
# src/CMakeLists.txt; run again as a script (cmake -P) at build time to write the source.
if(CMAKE_SCRIPT_MODE_FILE)
  set(entries "")
  string(REPLACE "," ";" FILES "${FILES}")
  foreach(pair IN LISTS FILES)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(READ ${file} text)
    string(FIND "${text}" ")tarnwick_words\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${file} holds the raw-string delimiter )tarnwick_words\"")
    endif()
    # A raw string stays below the compilers' limit on one literal when cut in pieces.
    string(LENGTH "${text}" size)
    set(pieces "")
    set(at 0)
    while(at LESS size)
      string(SUBSTRING "${text}" ${at} 60000 piece)
      string(APPEND pieces "R\"tarnwick_words(${piece})tarnwick_words\"\n")
      math(EXPR at "${at} + 60000")
    endwhile()
    if(pieces STREQUAL "")
      set(pieces "\"\"")
    endif()
    string(APPEND entries "constexpr char k_${name}[] =\n${pieces};\n")
    string(APPEND getters "std::string_view ${name}() { return {k_${name}, sizeof k_${name} - 1}; }\n")
  endforeach()
  file(WRITE ${OUT}.new "// Generated at build time from src/editor/spell/words and the en_US dictionary.\n"
    "#include \"editor/spell/words.h\"\n\nnamespace tarnwick::editor::spell::embedded {\n\nnamespace {\n"
    "${entries}}  // namespace\n\n${getters}\n}  // namespace tarnwick::editor::spell::embedded\n")
  file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
  file(REMOVE ${OUT}.new)
  return()
endif()

set(TARNWICK_SPELL_WORDS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TARNWICK_EN_US_AFFIXES /usr/share/hunspell/en_US.aff)
set(TARNWICK_EN_US_WORDS /usr/share/hunspell/en_US.dic)
foreach(file ${TARNWICK_EN_US_AFFIXES} ${TARNWICK_EN_US_WORDS})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: install hunspell-en-us (scripts/deps)")
  endif()
endforeach()
set(TARNWICK_SPELL_FILES
    programming_terms=${TARNWICK_SPELL_WORDS_DIR}/programming_terms.txt
    code_words=${TARNWICK_SPELL_WORDS_DIR}/code_words.txt
    software_terms=${TARNWICK_SPELL_WORDS_DIR}/software_terms.txt
    en_additions=${TARNWICK_SPELL_WORDS_DIR}/en_additions.txt
    en_affixes=${TARNWICK_EN_US_AFFIXES}
    en_words=${TARNWICK_EN_US_WORDS})
set(TARNWICK_SPELL_DEPENDS "")
foreach(pair IN LISTS TARNWICK_SPELL_FILES)
  string(REGEX REPLACE "^[^=]*=" "" file "${pair}")
  list(APPEND TARNWICK_SPELL_DEPENDS ${file})
endforeach()
set(TARNWICK_SPELL_SOURCE ${PROJECT_BINARY_DIR}/generated/embedded_spelling.cpp)
string(REPLACE ";" "," TARNWICK_SPELL_FILES_ARG "${TARNWICK_SPELL_FILES}")
add_custom_command(
  OUTPUT ${TARNWICK_SPELL_SOURCE}
  COMMAND ${CMAKE_COMMAND} "-DFILES=${TARNWICK_SPELL_FILES_ARG}" -DOUT=${TARNWICK_SPELL_SOURCE}
          -P ${TARNWICK_SPELL_WORDS_DIR}/embed.cmake
  DEPENDS ${TARNWICK_SPELL_DEPENDS} ${TARNWICK_SPELL_WORDS_DIR}/embed.cmake
  COMMENT "Embedding the spelling word lists and dictionary"
  VERBATIM)
target_sources(tarnwick_editor PRIVATE ${TARNWICK_SPELL_SOURCE})
