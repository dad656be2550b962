// What a run-viewer plugin reads of the engine runs (the runs of its window's project, a run's state,
// its dossier's files and their bytes) and how it sets its view. Every function answers its result or
// an error text; none logs.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "plugins/runtime.h"
#include "plugins/runviewer/run_watch.h"

namespace tarnwick::plugins::runviewer {

inline constexpr std::size_t kRunReadMaxBytes = 1'048'576;
inline constexpr std::size_t kPluginViewMaxBytes = 2'097'152;

struct RunInfo {
    std::uint64_t ordinal = 0;
    std::string thread;
    std::optional<std::string> task;
    bool live = false;
    std::optional<std::string> outcome;
    std::string started_at;
    bool operator==(const RunInfo&) const = default;
};

struct FileChunk {
    std::string bytes;
    std::uint64_t total = 0;
};

// The window of a view the plugin shows, else "there is no shown view <id>".
Result<std::string> shown_view_window(const RunHub& hub, const std::string& plugin_id,
                                      const std::string& view_id);
// The root of an engine run, else "the application knows no run <ordinal>".
Result<fs::path> engine_run_root(const runs::RunRegistry& registry, std::uint64_t ordinal);

// The engine runs of the threads of the view's window's project, newest first.
Result<std::vector<RunInfo>> list_viewer_runs(const RunHub& hub, const RunsSource& source,
                                              const std::string& plugin_id, const std::string& view_id);
// The run's state as compact JSON.
Result<std::string> run_dossier_json(const RunsSource& source, std::uint64_t ordinal);
Result<std::vector<RunFile>> run_files(const RunsSource& source, std::uint64_t ordinal);
// `name` is one file name directly in the dossier, opened beneath it without following links; at
// most 1 MiB from `offset`, with the file's whole size.
Result<FileChunk> read_run_file(const RunsSource& source, std::uint64_t ordinal, const std::string& name,
                                std::uint64_t offset, std::uint32_t max);

// The view text checked: its size, UTF-8 and JSON.
Result<nlohmann::ordered_json> parse_view_json(const std::string& text);
// The view's blocks read strictly (a JSON array of them; an action must name a command the plugin
// registered) and written out again: only data reaches the page. The first bad block's text else.
Result<nlohmann::ordered_json> read_view_blocks(const nlohmann::ordered_json& view,
                                                std::function<bool(std::string_view command)> has_command);
// {"type":"pluginView","viewId","nodes"} and {"type":"pluginViewRejected","viewId","reason"}
PluginUiEventJson plugin_view_event(const std::string& view_id, const nlohmann::ordered_json& nodes);
PluginUiEventJson plugin_view_rejected_event(const std::string& view_id, const std::string& reason);
// Sends the view (or its refusal) to the window that shows it.
Result<void> set_plugin_view(const RunHub& hub, const PluginUiSink& ui, const std::string& plugin_id,
                             const std::string& view_id, const std::string& json,
                             std::function<bool(std::string_view command)> has_command = {});

}  // namespace tarnwick::plugins::runviewer
