// The usages of the symbol at a position: every offering server's references joined, with an
// honest word when the list may lack some.
#pragma once

#include <optional>
#include <vector>

#include "editor/lsp/requests/java_references.h"
#include "editor/lsp/requests/requests.h"

namespace tarnwick::editor::lsp {

enum class IncompleteReason : std::uint8_t { indexing, too_many_files, files_skipped };
std::string_view incomplete_reason_name(IncompleteReason reason);

struct ReferencesResult {
    std::vector<JavaReference> classified;
    std::vector<nlohmann::json> locations;
    std::optional<IncompleteReason> incomplete;
};
// {classified, locations, incomplete}, all three always.
std::string references_result_json(const ReferencesResult& result);

inline constexpr std::string_view kJavaUsagesCommand = "valdrune.java.usages";
// The Java server alone offers references and advertises its usages command.
bool uses_java_usages(const std::vector<ServerHandle>& handles);
Result<ReferencesResult> java_usages(LspManager& manager, DocId doc, const DocumentServers& servers,
                                     const ServerHandle& handle, Position position, bool include_declaration,
                                     bool project_wide);

Result<ReferencesResult> find_references(LspManager& manager, DocId doc, Position position,
                                         bool include_declaration, bool project_wide);

}  // namespace tarnwick::editor::lsp
