// The machine's runtime locations every server start reads: the data folder, the JDK search roots,
// our own JAVA_HOME, the mise and asdf data folders, the global mise file and the rustup toolchains.
// Built once when the language servers start and only read afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::editor::lsp::runtimes {

namespace fs = std::filesystem;

// A variable counts as set only when present and not empty.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
EnvLookup process_env_lookup();

struct LaunchEnvironment {
    fs::path data_folder = ".";
    std::vector<fs::path> jdk_search_roots;
    std::optional<std::string> java_home;
    std::optional<fs::path> home;
    std::vector<fs::path> install_roots;  // the mise data folder, then the asdf one, those that exist
    std::vector<fs::path> global_mise_files;
    std::optional<fs::path> rustup_toolchains;
};

// MISE_GLOBAL_CONFIG_FILE, else config.toml in MISE_CONFIG_DIR, XDG_CONFIG_HOME/mise or
// ~/.config/mise; empty without any. Not checked on disk.
std::vector<fs::path> mise_global_config_files(const EnvLookup& env, const std::optional<fs::path>& home);

// The mise data folder (MISE_DATA_DIR, XDG_DATA_HOME/mise, LOCALAPPDATA/mise, ~/.local/share/mise)
// and the asdf one (ASDF_DATA_DIR, ~/.asdf), those that are folders, mise first.
std::vector<fs::path> tool_manager_data_dirs(const EnvLookup& env, const std::optional<fs::path>& home);

// The folders that hold one folder per installed JDK, in search order, each once.
std::vector<fs::path> jdk_search_roots(const EnvLookup& env, const std::optional<fs::path>& home);

LaunchEnvironment build_launch_environment(const EnvLookup& env, const std::optional<fs::path>& home,
                                           fs::path data_folder);

}  // namespace tarnwick::editor::lsp::runtimes
