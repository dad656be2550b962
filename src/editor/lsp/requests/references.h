// The usages of the symbol at a position: every offering server's references joined, with an
// honest word when the list may lack some.
#pragma once

#include <optional>
#include <vector>

#include "editor/lsp/requests/requests.h"

namespace tarnwick::editor::lsp {

enum class IncompleteReason : std::uint8_t { indexing, too_many_files, files_skipped };
std::string_view incomplete_reason_name(IncompleteReason reason);

struct ReferencesResult {
    std::vector<nlohmann::json> classified;
    std::vector<nlohmann::json> locations;
    std::optional<IncompleteReason> incomplete;
};
// {classified, locations, incomplete}, all three always.
std::string references_result_json(const ReferencesResult& result);

LspResult<ReferencesResult> find_references(LspManager& manager, DocId doc, Position position,
                                            bool include_declaration, bool project_wide);

}  // namespace tarnwick::editor::lsp
