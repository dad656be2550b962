#include "editor/lsp/indentation.h"

namespace tarnwick::editor::lsp {

using nlohmann::json;

std::optional<json> indentation_settings(std::string_view server_name, const Indentation& indent) {
    // Both sizes: the indentation and the width of a tab the indentation is made of.
    const json format = {{"indentSize", indent.tab_size},
                         {"tabSize", indent.tab_size},
                         {"convertTabsToSpaces", indent.insert_spaces}};
    const json languages = {{"typescript", {{"format", format}}}, {"javascript", {{"format", format}}}};
    if (server_name == "typescript-language-server") return languages;
    if (server_name == "vtsls") return json{{"vtsls", languages}};
    return std::nullopt;
}

}  // namespace tarnwick::editor::lsp
