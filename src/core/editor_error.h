// The editor's own failure, as the application error carries it: its class, its ready message and
// the values behind the data members of that class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::editor {

// In the order the front end knows them; the JSON kind is the camelCase name.
enum class EditorErrorKind : std::uint8_t {
    editor_not_found,
    editor_root_foreign,
    editor_too_large,
    editor_out_of_sync,
    editor_conflict,
    editor_read_only,
    editor_cancelled,
    editor_timed_out,
    editor_unavailable,
    editor_protocol,
    editor_tool_missing,
    editor_tool_install_failed,
    editor_edit_outside_roots,
    editor_edit_stale,
    editor_settings_unreadable,
    editor_settings_invalid,
    editor_outside_roots,
    editor_io,
    editor_link_refused,
    editor_format_failed,
    editor_exists,
};

// The camelCase name, e.g. "editorNotFound".
std::string_view editor_error_kind_name(EditorErrorKind kind);

struct EditorError {
    EditorErrorKind kind = EditorErrorKind::editor_io;
    // The user message, shown as it is.
    std::string message;
    // Values behind the data members; each class reads only its own.
    std::string path;
    std::string root;
    std::string thread_id;
    std::string tool;
    std::string key;
    std::string url;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
    std::uint32_t doc = 0;
    std::uint32_t version = 0;
    std::uint32_t server = 0;
    // editorEditOutsideRoots: every path of the edit that lies outside the roots, in the edit's order.
    std::vector<std::string> paths;
};

// The data object of the failure: the members of its class, ordered by name.
nlohmann::json editor_error_data(const EditorError& error);

}  // namespace tarnwick::editor
