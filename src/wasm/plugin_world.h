// The three worlds a plugin component is built against (resources/wit, shipped beside the host
// program for plugin authors) and typed calls of their exports.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "wasm/engine.h"

namespace tarnwick::wasm {

enum class PluginWorld { plain, observer, drovik_viewer };

// The interfaces' full names.
inline constexpr const char* kPluginTypes = "valdrune:plugin/types@0.1.0";
inline constexpr const char* kPluginHost = "valdrune:plugin/host@0.1.0";
inline constexpr const char* kObserveStore = "tarnwick:observe/store@0.1.0";
inline constexpr const char* kObserveGrant = "tarnwick:observe/grant@0.1.0";
inline constexpr const char* kObserveCapture = "tarnwick:observe/capture@0.1.0";
inline constexpr const char* kObserveAsk = "tarnwick:observe/ask@0.1.0";
inline constexpr const char* kObserveSettings = "tarnwick:observe/settings@0.1.0";
inline constexpr const char* kObserveUsage = "tarnwick:observe/usage@0.1.0";
inline constexpr const char* kDrovikTypes = "tarnwick:drovik/types@0.1.0";
inline constexpr const char* kDrovikRuns = "tarnwick:drovik/runs@0.1.0";
inline constexpr const char* kDrovikView = "tarnwick:drovik/view@0.1.0";

// The world a manifest asks for: plain without `tarnwick-api`, the run viewer's with
// `tarnwick-world = "drovik-viewer"`, else the observer's.
PluginWorld plugin_world_of(bool declares_tarnwick_api, std::optional<std::string_view> tarnwick_world);

// The folder of the WIT packages: "wit" in the host program's folder as shipped, else beside it
// (the sources' resources/wit).
std::filesystem::path plugin_wit_folder(const std::filesystem::path& host_program);
WorldSource plugin_world_source(PluginWorld world, const std::filesystem::path& wit_folder);

struct PluginContext {
    std::string plugin_id;
    std::string plugin_version;
    std::string api_version;
    std::vector<std::string> permissions;
};

struct UsageEvent {
    std::uint32_t v = 1;
    std::uint64_t seq = 0;
    std::uint64_t t = 0;
    std::uint64_t mono = 0;
    std::uint32_t window = 0;
    std::optional<std::string> project;
    std::string kind;
    std::vector<std::pair<std::string, std::string>> fields;
};

struct RunFile {
    std::string name;
    std::uint64_t size = 0;
};

struct RunChange {
    enum class Kind { born, grew, finished } kind = Kind::born;
    std::uint64_t ordinal = 0;
    std::vector<RunFile> files;          // grew
    std::optional<std::string> outcome;  // finished
};

Value to_value(const PluginContext& context);
Value to_value(const UsageEvent& event);
Value to_value(const RunChange& change);
Value to_value(const RunFile& file);

// A call's answer: the export's own error (the `err` of its result, its text the message) or its
// value; a failed call (trap, time-out, host failure) is the outer error.
template <class T>
using ExportResult = Expected<Result<T>, Failure>;

ExportResult<void> call_activate(Store& store, const PluginContext& context);
Expected<void, Failure> call_deactivate(Store& store);
ExportResult<std::optional<std::string>> call_run_command(Store& store, const std::string& id,
                                                          const std::optional<std::string>& argument);
// The wake-up delay in milliseconds the plugin asks for, if any.
Expected<std::optional<std::uint32_t>, Failure> call_on_events(Store& store,
                                                               const std::vector<UsageEvent>& events);
Expected<void, Failure> call_on_setting_changed(Store& store, const std::string& key);
Expected<void, Failure> call_on_view_shown(Store& store, const std::string& view);
Expected<void, Failure> call_on_run_changed(Store& store, const std::vector<RunChange>& changes);

}  // namespace tarnwick::wasm
