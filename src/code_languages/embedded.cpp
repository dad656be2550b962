/*
 * Reads the TOML definitions built into the program in the order given and hands the whole list to
 * a new registry, so one text that fails leaves no registry instead of a partial one.
 */
#include "code_languages/embedded.h"
#include "core/expected.h"

namespace tarnwick::editor::languages {

Expected<std::vector<LanguageConfig>, EditorIoError> read_embedded_definitions(
    std::span<const EmbeddedDefinition> definitions) {
    std::vector<LanguageConfig> out;
    for (const auto& embedded : definitions) {
        auto config = read_language_definition(embedded.text);
        // The reader sees only the text, so the name of the definition is put before its message
        // here.
        if (!config)
            return std::unexpected(EditorIoError{
                "languages/" + std::string(embedded.file_name) + ".toml: " + config.error().message(),
                IoErrorClass::internal});
        out.push_back(std::move(*config));
    }
    return out;
}

Expected<std::unique_ptr<LanguageRegistry>, EditorIoError> builtin_language_configs() {
    auto definitions = read_embedded_definitions();
    if (!definitions) return std::unexpected(definitions.error());
    return std::make_unique<LanguageRegistry>(std::move(*definitions));
}

}  // namespace tarnwick::editor::languages
