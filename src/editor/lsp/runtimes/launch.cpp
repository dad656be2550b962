/*
 * Fits a prepared server launch to the machine and the project, and remembers the outcome. The
 * launch is edited in place, so a later step works on what the earlier ones left in it, and a
 * failure in the node servers' step is recorded in it rather than returned. The cache is a
 * multimap by normalized root under one mutex; entries that share a root are told apart by
 * settings, program and trust.
 */
#include "editor/lsp/runtimes/launch.h"

#include <algorithm>

#include "core/shared_ops.h"
#include "editor/lsp/runtimes/interpreters.h"
#include "editor/lsp/runtimes/jdk.h"
#include "editor/lsp/runtimes/jdtls.h"
#include "editor/lsp/runtimes/node_servers.h"

namespace tarnwick::editor::lsp::runtimes {

void prepare_runtimes(const LaunchEnvironment& env, const ToolSearchPaths& paths, PreparedLaunch& launch,
                      const fs::path& root, bool trusted) {
    auto& notes = launch.notes;
    for (auto& note : prepare_server_environment(env, launch.spec, root, trusted))
        notes.push_back(std::move(note));
    const bool jdtls = launch.spec.name == "jdtls";
    // Looking for JDKs is left out for servers that need none.
    if (launch.spec.max_java || jdtls) {
        auto pinned = jdk_from_tool_versions(env, root, trusted);
        auto jdks = prefer_jdk(discover_jdks(env, paths.path_value), pinned);
        choose_java_home(env, launch.spec, launch.spec.max_java, jdks);
        // The order matters: the direct launch is built from the arguments and settings that the
        // first call has already changed.
        if (jdtls) {
            prepare_jdtls_launch(env, launch, root, jdks, pinned);
            direct_jdtls_launch(launch);
        }
    }
    // Kept in the launch, as the configuration answers give vtsls the same plugins.
    if (launch.spec.name == "vtsls")
        launch.spec.initialization_options = vtsls_initialization_options(launch.spec, paths);
    // A stdio server's arguments; one reached over TCP keeps the entry's.
    if (!launch.spec.connect) {
        auto args = node_bridge_server_args(launch.spec, launch.program, root, trusted);
        if (args) {
            launch.spec.args = std::move(*args);
        } else {
            launch.start_error = args.error().message();
        }
    }
}

std::optional<PreparedLaunch> LaunchCache::find(const fs::path& root, const LanguageServerConfig& spec,
                                                const fs::path& program, bool trusted) const {
    std::lock_guard lock(mutex_);
    auto [first, last] = entries_.equal_range(app::normalize_path(root));
    // The whole entry is compared, so a launch prepared from settings that have since been edited
    // is not found.
    for (auto it = first; it != last; ++it)
        if (it->second.trusted == trusted && it->second.program == program && it->second.spec == spec)
            return it->second.launch;
    return std::nullopt;
}

void LaunchCache::store(const fs::path& root, const LanguageServerConfig& spec, const fs::path& program,
                        bool trusted, const PreparedLaunch& launch) {
    std::lock_guard lock(mutex_);
    const fs::path key = app::normalize_path(root);
    auto [first, last] = entries_.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second.trusted == trusted && it->second.program == program && it->second.spec == spec) {
            // Replacing in place keeps one launch for a combination of root, entry, program and
            // trust.
            it->second.launch = launch;
            return;
        }
    entries_.emplace(key, Entry{spec, program, trusted, launch});
}

void LaunchCache::drop(const std::optional<fs::path>& scope) {
    std::lock_guard lock(mutex_);
    if (!scope) {
        entries_.clear();
        return;
    }
    const fs::path base = app::normalize_path(*scope);
    std::erase_if(entries_, [&](const auto& entry) {
        // Paths are compared by component, not by character: the scope /a/b drops /a/b and /a/b/c
        // but keeps /a/bc.
        auto [end, _] = std::mismatch(base.begin(), base.end(), entry.first.begin(), entry.first.end());
        return end == base.end();
    });
}

}  // namespace tarnwick::editor::lsp::runtimes
