// The one form multi-file text edits travel in between the language-server side, the page and the
// workspace-edit commands: files, each with its edits, each a range (lines, UTF-16 columns) and the
// text that replaces it. Readers accept an object or the array of its members in order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/lsp/requests/rename.h"

namespace tarnwick::editor::edits {

using WirePos = lsp::Position;
using WireRange = lsp::Range;

struct WireEdit {
    WireRange range;
    std::string new_text;
    // What the producer saw under the range; when given, the range must still cover it.
    std::optional<std::string> old_text;
    bool operator==(const WireEdit&) const = default;
};
struct FileEdit {
    std::string path;
    std::vector<WireEdit> edits;
};
struct WorkspaceEdit {
    std::vector<FileEdit> files;
};

Result<WirePos> read_wire_pos(const nlohmann::json& value);
Result<WireRange> read_wire_range(const nlohmann::json& value);
Result<WireEdit> read_wire_edit(const nlohmann::json& value);
Result<FileEdit> read_file_edit(const nlohmann::json& value);
Result<WorkspaceEdit> read_workspace_edit(const nlohmann::json& value);

nlohmann::ordered_json to_json(const WireEdit& edit);
nlohmann::ordered_json to_json(const FileEdit& file);
nlohmann::ordered_json to_json(const WorkspaceEdit& edit);

// A server's file edits in this form (the range as the server gave it, no old text).
WorkspaceEdit workspace_edit_of(const std::vector<lsp::FileEdits>& files);

}  // namespace tarnwick::editor::edits

namespace tarnwick::app {

template <>
struct ArgDecoder<editor::edits::WorkspaceEdit> {
    static Result<editor::edits::WorkspaceEdit> decode(const nlohmann::json& value, std::string_view) {
        return editor::edits::read_workspace_edit(value);
    }
};

}  // namespace tarnwick::app
