# Run at build time (cmake -P): writes OUT, a source holding each definition named in DIR/order.txt
# as a raw string, in that order. Called by cmake/EmbeddedLanguages.cmake.
file(STRINGS ${DIR}/order.txt names REGEX "^[^#]")
set(entries "")
foreach(name IN LISTS names)
  file(READ ${DIR}/${name}.toml text)
  string(FIND "${text}" ")tarnwick_toml\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name}.toml holds the raw-string delimiter )tarnwick_toml\"")
  endif()
  string(APPEND entries "    {\"${name}\", R\"tarnwick_toml(${text})tarnwick_toml\"},\n")
endforeach()
file(WRITE ${OUT}.new "// Generated from src/code_languages/definitions at build time.\n"
  "#include \"code_languages/embedded.h\"\n\n"
  "namespace tarnwick::editor::languages {\n\n"
  "namespace {\nconstexpr EmbeddedDefinition kDefinitions[] = {\n${entries}};\n}  // namespace\n\n"
  "std::span<const EmbeddedDefinition> embedded_definitions() { return kDefinitions; }\n\n"
  "}  // namespace tarnwick::editor::languages\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
