// Formatting through a language server: the first server of the document that formats, asked for
// the whole document or a range, its edits turned into sorted changes against the snapshot.
#pragma once

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

#include "editor/format/prepare.h"
#include "editor/lsp/manager.h"

namespace tarnwick::editor::format {

struct FormattingServer {
    std::string name;
    std::uint32_t id = 0;
    std::shared_ptr<lsp::LanguageServer> server;
    bool document = false;
    bool range = false;
};

// Set by `true` or an object; anything else leaves it clear.
bool capability_flag(const nlohmann::json& capabilities, std::string_view member);

// The live servers that hold the document in the thread, in the order the manager keeps them.
std::vector<FormattingServer> document_formatting_servers(lsp::LspManager& manager,
                                                          std::string_view thread_id, DocId doc);
// Whether one of them formats documents or ranges.
bool a_server_formats(lsp::LspManager& manager, std::string_view thread_id, DocId doc);

// {line, character} of a UTF-16 offset (clamped to the end), the character in UTF-16 units.
nlohmann::json position_json_at(const text::TextBuffer& buffer, std::uint64_t offset);

// A server's answer as changes against the snapshot; the failure when it is not a list of usable,
// non-overlapping edits.
FormatOutcome<std::vector<text::TextChange>> changes_from_edits(const nlohmann::json& answer,
                                                                const text::TextBuffer& buffer,
                                                                std::uint32_t server);

FormatOutcome<FormatResult> format_with_server(lsp::LspManager& manager, const FormatDocuments& documents,
                                               const FormatRequest& request,
                                               std::chrono::milliseconds time_out);

}  // namespace tarnwick::editor::format
