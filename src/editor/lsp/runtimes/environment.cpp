/*
 * Answers where runtimes live on this machine from three inputs: a variable lookup, the home
 * folder and the data folder. build_launch_environment runs the three searches with the same
 * lookup and gathers their results in one plain value. Since the lookup is passed in, the searches
 * depend on no process state of their own; process_env_lookup supplies the real environment. In
 * the folder chains an explicit variable of the tool wins over the shared base folder, and the
 * home folder comes last.
 */
#include "editor/lsp/runtimes/environment.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tarnwick::editor::lsp::runtimes {

EnvLookup process_env_lookup() {
    return [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the
        // temporary std::string.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value || !*value) return std::nullopt;
        return std::string(value);
    };
}

std::vector<fs::path> mise_global_config_files(const EnvLookup& env, const std::optional<fs::path>& home) {
    if (auto file = env("MISE_GLOBAL_CONFIG_FILE")) return {fs::path(*file)};
    std::optional<fs::path> folder;
    if (auto dir = env("MISE_CONFIG_DIR")) {
        folder = fs::path(*dir);
    } else if (auto xdg = env("XDG_CONFIG_HOME")) {
        folder = fs::path(*xdg) / "mise";
    } else if (home) {
        folder = *home / ".config/mise";
    }
    if (!folder) return {};
    return {*folder / "config.toml"};
}

std::vector<fs::path> tool_manager_data_dirs(const EnvLookup& env, const std::optional<fs::path>& home) {
    std::optional<fs::path> mise;
    if (auto dir = env("MISE_DATA_DIR")) {
        mise = fs::path(*dir);
    } else if (auto xdg = env("XDG_DATA_HOME")) {
        mise = fs::path(*xdg) / "mise";
    } else if (auto local = env("LOCALAPPDATA")) {
        mise = fs::path(*local) / "mise";
    } else if (home) {
        mise = *home / ".local/share/mise";
    }
    std::optional<fs::path> asdf;
    if (auto dir = env("ASDF_DATA_DIR")) {
        asdf = fs::path(*dir);
    } else if (home) {
        asdf = *home / ".asdf";
    }
    std::vector<fs::path> found;
    for (const auto& folder : {mise, asdf}) {
        std::error_code ec;
        // The error_code form makes a folder that cannot be examined count as absent instead of
        // throwing.
        if (folder && fs::is_directory(*folder, ec)) found.push_back(*folder);
    }
    return found;
}

std::vector<fs::path> jdk_search_roots(const EnvLookup& env, const std::optional<fs::path>& home) {
    std::vector<fs::path> roots = {"/Library/Java/JavaVirtualMachines", "/usr/lib/jvm", "/opt/homebrew/opt",
                                   "/usr/local/opt"};
    if (home)
        for (const char* sub : {"Library/Java/JavaVirtualMachines", ".jdks", ".sdkman/candidates/java"})
            roots.push_back(*home / sub);
    for (const char* variable : {"ProgramFiles", "ProgramW6432", "LOCALAPPDATA"}) {
        auto value = env(variable);
        if (!value) continue;
        fs::path base(*value);
        // Per-user installs sit one level deeper: a LOCALAPPDATA of "L" gives "L/Programs/Zulu",
        // while a ProgramFiles of "P" gives "P/Zulu".
        if (std::string_view(variable) == "LOCALAPPDATA") base /= "Programs";
        for (const char* vendor : {"Java", "Eclipse Adoptium", "Microsoft", "Zulu", "Amazon Corretto",
                                   "BellSoft", "Semeru", "OpenJDK"})
            roots.push_back(base / vendor);
    }
    // ProgramFiles and ProgramW6432 can hold the same folder, which would list its eight vendor
    // folders twice. The first occurrence stays, so the search order does not change.
    std::vector<fs::path> unique;
    for (auto& root : roots)
        if (std::ranges::find(unique, root) == unique.end()) unique.push_back(std::move(root));
    return unique;
}

LaunchEnvironment build_launch_environment(const EnvLookup& env, const std::optional<fs::path>& home,
                                           fs::path data_folder) {
    LaunchEnvironment launch;
    // An empty folder becomes ".", so paths joined to it later are relative to the working folder.
    launch.data_folder = data_folder.empty() ? fs::path(".") : std::move(data_folder);
    launch.jdk_search_roots = jdk_search_roots(env, home);
    launch.java_home = env("JAVA_HOME");
    launch.home = home;
    launch.install_roots = tool_manager_data_dirs(env, home);
    launch.global_mise_files = mise_global_config_files(env, home);
    if (auto rustup = env("RUSTUP_HOME")) {
        launch.rustup_toolchains = fs::path(*rustup) / "toolchains";
    } else if (home) {
        launch.rustup_toolchains = *home / ".rustup" / "toolchains";
    }
    return launch;
}

}  // namespace tarnwick::editor::lsp::runtimes
