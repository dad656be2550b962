// The inspections' linters backed by language servers: one per server name the language
// definitions declare, in the order each name first appears.
#pragma once

#include <string>
#include <vector>

#include "code_languages/definition.h"

namespace tarnwick::editor::spell {

struct LanguageServerLinter {
    std::string server_name;
    std::string id;  // "lsp:" and the server name
    bool operator==(const LanguageServerLinter&) const = default;
};

std::vector<LanguageServerLinter> language_server_linters(
    const std::vector<languages::LanguageConfig>& definitions);

}  // namespace tarnwick::editor::spell
