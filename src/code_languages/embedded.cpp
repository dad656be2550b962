#include "code_languages/embedded.h"

namespace tarnwick::editor::languages {

std::expected<std::vector<LanguageConfig>, EditorIoError> read_embedded_definitions(
    std::span<const EmbeddedDefinition> definitions) {
    std::vector<LanguageConfig> out;
    for (const auto& embedded : definitions) {
        auto config = read_language_definition(embedded.text);
        if (!config)
            return std::unexpected(EditorIoError{
                "languages/" + std::string(embedded.file_name) + ".toml: " + config.error().message(),
                IoErrorClass::internal});
        out.push_back(std::move(*config));
    }
    return out;
}

std::expected<std::unique_ptr<LanguageRegistry>, EditorIoError> builtin_language_configs() {
    auto definitions = read_embedded_definitions();
    if (!definitions) return std::unexpected(definitions.error());
    return std::make_unique<LanguageRegistry>(std::move(*definitions));
}

}  // namespace tarnwick::editor::languages
