// Renaming the symbol at a position through the document's servers: whether and where a rename
// applies (prepare), and the servers' edits as one edit of many files, which the workspace-edit
// commands preview and apply.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/lsp/requests/requests.h"

namespace tarnwick::editor::lsp {

struct TextEditRecord {
    Range range;
    std::string new_text;
    bool operator==(const TextEditRecord&) const = default;
};
struct FileEdits {
    std::string path;
    std::vector<TextEditRecord> edits;
    // The document version a `documentChanges` entry was computed for, when it names one.
    std::optional<std::uint32_t> version;
};

// A server's `WorkspaceEdit` as the edits of each file, ordered by path; a resource operation, an
// entry without a document, a URI that is no file or an edit that does not read is refused.
Result<std::vector<FileEdits>> workspace_edit_from_lsp(const nlohmann::json& edit);
// Appends `next` to `into` by path; an edit equal to one already kept for its file is dropped.
void merge_file_edits(std::vector<FileEdits>& into, std::vector<FileEdits> next);
// {"edit": {"files": [{path, edits: [{range, newText}]}]}, "incomplete": null}.
std::string rename_result_json(const std::vector<FileEdits>& files);

// The identifier around `character` (UTF-16 units) on `line` of `text`; none on blanks or past the text.
std::optional<Range> word_range_at(std::string_view text, std::uint32_t line, std::uint32_t character);
// One server's answer: its prepareRename when it offers one, else the identifier in the document.
Result<std::optional<Range>> prepare_rename_on_server(LspManager& manager, DocId doc, const fs::path& path,
                                                      const ServerHandle& handle, Position position);
Result<std::optional<Range>> prepare_rename(LspManager& manager, DocId doc, Position position);
Result<std::vector<FileEdits>> rename_symbol(LspManager& manager, DocId doc, Position position,
                                             const std::string& new_name);

}  // namespace tarnwick::editor::lsp
