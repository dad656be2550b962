/*
 * Gives one linter for each distinct server name: a set remembers the names already taken, so a
 * server shared by two languages appears once.
 */
#include "editor/spell/linters.h"

#include <set>

namespace tarnwick::editor::spell {

std::vector<LanguageServerLinter> language_server_linters(
    const std::vector<languages::LanguageConfig>& definitions) {
    std::vector<LanguageServerLinter> out;
    std::set<std::string> taken;
    for (const auto& language : definitions)
        for (const auto& server : language.language_servers)
            if (taken.insert(server.name).second) out.push_back({server.name, "lsp:" + server.name});
    return out;
}

}  // namespace tarnwick::editor::spell
