// The run configuration: how one program of a repository root is started. Detection makes it, the
// root's run.toml and run.local.toml keep it, the page edits it; this is its one record and its JSON
// form towards the page.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/record_reader.h"

namespace tarnwick::runconfig {

namespace fs = std::filesystem;

enum class BeforeLaunchKind : std::uint8_t { build, run };
std::string_view before_launch_kind_name(BeforeLaunchKind kind);
std::optional<BeforeLaunchKind> before_launch_kind_from_name(std::string_view name);

// A step taken before the run starts; for `run` the target is the id of the configuration run first.
struct BeforeLaunchTask {
    BeforeLaunchKind kind = BeforeLaunchKind::build;
    std::optional<std::string> target;
    bool operator==(const BeforeLaunchTask&) const = default;
};

// Kept and handed back as given; written only where they differ from these defaults.
struct RunConfigOptions {
    std::map<std::string, std::string> params;
    std::optional<std::string> folder;
    bool local = false;  // kept in run.local.toml rather than run.toml
    bool include_system_env = true;
    std::vector<std::string> env_files;
    std::vector<BeforeLaunchTask> before_launch;
    std::vector<std::string> compound;
    std::optional<bool> open_tool_window;  // absent leaves it to the page
    bool focus_tool_window = false;
    bool emulate_terminal = false;
    std::optional<std::string> stop_command;
    bool operator==(const RunConfigOptions&) const = default;
};

struct RunConfig {
    std::string id;
    std::string name;
    std::string kind;
    std::string command;
    std::vector<std::string> args;
    std::optional<std::string> cwd;          // absent: the root itself
    std::map<std::string, std::string> env;  // keys in byte order
    bool detected = false;
    bool is_test = false;
    bool allow_parallel = false;
    std::string root;
    RunConfigOptions options;
    bool operator==(const RunConfig&) const = default;
};

// The JSON object: the eleven own members always (`cwd` null when absent), then each option only
// where it differs from its default.
nlohmann::ordered_json write_run_config_json(const RunConfig& config);
nlohmann::ordered_json write_before_launch_task_json(const BeforeLaunchTask& task);
nlohmann::ordered_json write_run_config_list_json(const std::vector<RunConfig>& configs);

// A text map as an object, keys in byte order (env and params in both the JSON and the TOML form).
nlohmann::ordered_json text_map_json(const std::map<std::string, std::string>& map);

// Members by their exact names, unknown ones ignored, every left-out option at its default; a fault
// names the member or the type expected ("struct RunConfig" for no object); it is argumentInvalid
// with that text.
Result<RunConfig> read_run_config_json(const nlohmann::json& value);
Result<std::vector<RunConfig>> read_run_config_list_json(const nlohmann::json& value);
// An object, or the array [kind, target]; the kind "build"/"run" or 0/1.
Result<BeforeLaunchTask> read_before_launch_task_json(const nlohmann::json& value);

// Letters and numbers of any script in their full lower-case form, every run of other characters
// one '-', none at either end; may be empty.
std::string slugify_id(std::string_view name);

// The record with `cwd` the path's text (what is no text replaced), or cleared without a path.
RunConfig with_cwd(RunConfig config, const std::optional<fs::path>& path);

// The entry's extension is exactly "gemspec".
bool is_gemspec_entry(const fs::directory_entry& entry);

}  // namespace tarnwick::runconfig

namespace tarnwick::app {

template <>
struct ArgDecoder<runconfig::RunConfig> {
    static Result<runconfig::RunConfig> decode(const nlohmann::json& value, std::string_view) {
        return runconfig::read_run_config_json(value);
    }
};

}  // namespace tarnwick::app
