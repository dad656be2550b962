// The list of installed plugins kept in "status.json" beside the state file, for `tarnwick_mcp`,
// which cannot ask the workbench: rewritten whole on every commandsChanged.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "plugins/runtime.h"

namespace tarnwick::plugins {

namespace fs = std::filesystem;

// "2026-03-09T07:05:02.041Z"
std::string published_time(std::chrono::system_clock::time_point when);

// {"published_at", "plugins": [{id, name, version, status, reason, has_code, permissions}…]}
// pretty with two spaces, no newline at the end; plugins by lower-cased name, stable.
std::string published_list_text(const std::vector<std::shared_ptr<PluginEntry>>& plugins,
                                std::chrono::system_clock::time_point when);

// Replaces the file whole; a reader sees the old list or the new one.
Result<void> write_published_plugins(const fs::path& file,
                                     const std::vector<std::shared_ptr<PluginEntry>>& plugins);

// The plugins installed now; none while the table does not exist (yet, or any more).
using PublishedSource = std::function<std::optional<std::vector<std::shared_ptr<PluginEntry>>>()>;

// A sink that publishes the list before it forwards each commandsChanged (one publication at a
// time); a failure is logged "publishing the plugin list: …" and the event still goes on.
// `log` stands in for the diagnostics log when given.
PluginUiSink publishing_sink(fs::path file, PublishedSource source, PluginUiSink next,
                             std::function<void(std::string_view)> log = {});

}  // namespace tarnwick::plugins
