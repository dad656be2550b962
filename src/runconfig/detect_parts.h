// The pieces detection is made of: the file readers, the folder and member listings the ecosystems
// share, the line readers of the task files, and one detector per ecosystem. Each detector appends to
// one list and never fails: a file it cannot read or understand only means fewer configurations.
// Nothing here starts a program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runconfig/record.h"

namespace tarnwick::runconfig::detect {

using Json = nlohmann::json;
using Configs = std::vector<RunConfig>;

// ---- Files ---------------------------------------------------------------------------------------

// The path as text, what is no UTF-8 replaced, separators as given.
std::string path_text(const fs::path& path);
// A regular file (through a link) / a folder; a fault counts as not.
bool is_file(const fs::path& path);
bool is_folder(const fs::path& path);
// The whole file within the stored-file limit, when it is UTF-8.
std::optional<std::string> read_text(const fs::path& file);
// Strict JSON: a byte-order mark, a comment or a trailing comma reads as nothing.
std::optional<Json> parse_strict_json(std::string_view text);
std::optional<Json> read_json_file(const fs::path& file);
std::optional<Json> read_toml_as_json(const fs::path& file);

// A member of an object; null for a missing key or anything but an object.
const Json& json_member(const Json& value, const char* key);
// The lines split at "\n", a "\r" before it dropped; no empty line after a final "\n".
std::vector<std::string_view> text_lines(std::string_view text);

// The folder below `root` as a relative path; the folder's own path when it is not under `root`.
fs::path relative_to(const fs::path& root, const fs::path& folder);
// Components with "/" and "\" alike and "." left out: the form two folders are compared in.
std::string path_key(const fs::path& path);

// ---- Shared operations ---------------------------------------------------------------------------

RunConfig make_run_config(std::string id, std::string name, std::string kind, std::string command,
                          std::vector<std::string> args);
RunConfig make_cargo_run_config(std::string id, std::string name, std::vector<std::string> args);

struct Launcher {
    std::string program;
    std::vector<std::string> args;
};
RunConfig make_launcher_run_config(std::string id, std::string name, std::string kind,
                                   const Launcher& launcher, const std::vector<std::string>& extra);

// Real subfolders (no links), hidden and tool folders left out, in byte order of their names.
std::vector<fs::path> list_subfolders(const fs::path& folder);
// Workspace members holding `marker`, one level deep for "/*" and "/**", in pattern order, once each.
std::vector<fs::path> expand_member_patterns(const fs::path& root, const std::vector<std::string>& patterns,
                                             std::string_view marker);

// The name after `task` or `namespace` on a Rakefile line.
std::optional<std::string> parse_rake_task_name(std::string_view text);

// "test", "jest", "vitest" or "test:…".
bool is_test_script(std::string_view name);

// ---- Package scripts -----------------------------------------------------------------------------

std::string detect_package_manager(const fs::path& folder, const Json& package);
void package_script_run_configs(const Json& package, std::string_view manager,
                                const std::optional<std::string>& label, const std::optional<fs::path>& cwd,
                                Configs& out);
// The items under the top-level packages key, read line by line.
std::vector<std::string> pnpm_workspace_items(std::string_view text);
// deno.jsonc's comments, then its trailing commas, removed.
std::string strip_json_comments(std::string_view text);
std::string strip_trailing_commas(std::string_view text);

// ---- Go ------------------------------------------------------------------------------------------

// The paths of go.work's `use` directives, in order, once each; nothing when it does not tokenise.
std::optional<std::vector<std::string>> go_work_use_paths(std::string_view text);
bool holds_main_package(const fs::path& folder);

// ---- Task files ----------------------------------------------------------------------------------

std::vector<std::string> read_rake_tasks(std::string_view text);
std::vector<std::string> read_make_targets(std::string_view text);
std::vector<std::string> read_just_recipes(std::string_view text);
// The build type a CMakeCache.txt names ("Debug" when none).
std::string cmake_build_type(std::string_view cache);

// ---- Detectors, in the order they run ------------------------------------------------------------

void detect_package_script_run_configs(const fs::path& root, Configs& out);
void detect_deno_run_configs(const fs::path& root, Configs& out);
void detect_cargo_run_configs(const fs::path& root, Configs& out);
void detect_go_run_configs(const fs::path& root, Configs& out);
void detect_python_run_configs(const fs::path& root, Configs& out);
void detect_ruby_run_configs(const fs::path& root, Configs& out);
void detect_cmake_run_configs(const fs::path& root, Configs& out);
void detect_make_run_configs(const fs::path& root, Configs& out);
void detect_just_run_configs(const fs::path& root, Configs& out);
void detect_godot_run_configs(const fs::path& root, Configs& out);

}  // namespace tarnwick::runconfig::detect
