// The UI state: how the user left the workbench (panels, view, tabs and editor layouts per thread,
// the project tree, the MCP panel, the active thread and whatever else the front end stores). The
// back end carries most of it unchanged and interprets only what it must: thread ids, the files
// that tabs name, the project tree's expanded lists and the theme.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::uistate {

// Members a record does not know, kept as they came and written back in byte order of their keys.
using JsonMap = std::map<std::string, nlohmann::json>;

// The most entries one list of the project tree's `expanded` map keeps.
inline constexpr std::size_t kExpandedCap = 3000;

struct PanelSizes {
    std::optional<double> rail;
    std::optional<bool> rail_collapsed;
    std::optional<bool> tree_collapsed;
    std::optional<bool> stage_collapsed;
    std::optional<double> output;
    std::optional<bool> output_collapsed;
    JsonMap extra;

    bool operator==(const PanelSizes&) const = default;
};

struct OpenFile {
    std::string root;
    std::string path;

    bool operator==(const OpenFile&) const = default;
};

// A tab's id: its root, one space, its path.
std::string tab_id(const OpenFile& file);

// The old flat tab list of one thread.
struct ThreadTabs {
    std::vector<OpenFile> files;
    std::optional<std::string> active;

    bool operator==(const ThreadTabs&) const = default;
};

struct Typography {
    std::optional<std::string> family;
    std::optional<double> size;

    bool operator==(const Typography&) const = default;
};

struct ViewSettings {
    std::optional<Typography> app;
    std::optional<Typography> terminal;
    std::optional<Typography> tasks;
    std::optional<std::string> theme;

    bool operator==(const ViewSettings&) const = default;
};

struct RefactorOptions {
    JsonMap rename;
    JsonMap move;

    bool operator==(const RefactorOptions&) const = default;
};

struct ProjectTreeState {
    std::optional<std::string> mode;
    JsonMap options;
    std::map<std::string, std::vector<std::string>> expanded;
    RefactorOptions refactor_options;
    std::optional<bool> safe_delete;
    std::optional<bool> copy_open_in_editor;
    JsonMap extra;

    bool operator==(const ProjectTreeState&) const = default;
    bool is_default() const { return *this == ProjectTreeState{}; }
};

// The state of the MCP panel.
struct McpIntent {
    nlohmann::json enabled;  // null when missing
    JsonMap extra;

    bool operator==(const McpIntent&) const = default;
};

struct UiState {
    std::optional<std::string> active_thread;
    // Read but never written: a state read and written again loses it.
    std::optional<nlohmann::json> active_project;
    std::optional<std::vector<std::string>> collapsed_nodes;
    PanelSizes panel_sizes;
    std::map<std::string, ThreadTabs> tabs;
    // Thread id to the thread's editor layout.
    std::map<std::string, nlohmann::json> editors;
    std::optional<ViewSettings> view;
    std::map<std::string, std::map<std::string, std::string>> run_roots;
    ProjectTreeState project_tree;
    std::optional<McpIntent> mcp;
    JsonMap extra;

    bool operator==(const UiState&) const = default;
};

// Cuts every list of `expanded` to its first kExpandedCap entries.
void cap_expanded(ProjectTreeState& tree);

// A parsed value (the `state` argument of a save) or JSON text (the stored file); the error is
// recordUnreadable, the reader's message. In text, a known member named twice is refused; an unknown
// one keeps its last value.
Result<UiState> ui_state_from_json(const nlohmann::json& value);
Result<UiState> ui_state_from_json_text(std::string_view text);

enum class JsonLayout { compact, pretty };

nlohmann::ordered_json ui_state_to_json_value(const UiState& state);
// UTF-8 text, or the writer's error as ioError.
Result<std::string> ui_state_to_json(const UiState& state, JsonLayout layout);

}  // namespace tarnwick::uistate
