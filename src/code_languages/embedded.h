// The language definitions the program carries: TOML texts built into it from definitions/ in the
// order of definitions/order.txt, which is the order of the registry, of `editor_languages` and of
// the first-line rules.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "code_languages/registry.h"
#include "core/expected.h"
#include "core/io_error.h"

namespace tarnwick::editor::languages {

struct EmbeddedDefinition {
    std::string_view file_name;  // without ".toml"
    std::string_view text;
};
// Made at build time.
std::span<const EmbeddedDefinition> embedded_definitions();

// Each text read in order; the first that does not read fails with
// "languages/{file}.toml: {message}".
Expected<std::vector<LanguageConfig>, EditorIoError> read_embedded_definitions(
    std::span<const EmbeddedDefinition> definitions = embedded_definitions());
// A registry of the embedded definitions, without root tables or provider: the editor's, and the
// one the language servers, the inspections and the tools installer each build.
Expected<std::unique_ptr<LanguageRegistry>, EditorIoError> builtin_language_configs();

}  // namespace tarnwick::editor::languages
