// A server start's runtimes, in the order the start needs them: the project's interpreters and
// search path for every server, the JDKs for a server with `max-java` and for jdtls, jdtls's own
// launch, and the node servers' arguments. Discovery is kept per root until the settings change.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "editor/lsp/process.h"
#include "editor/lsp/runtimes/environment.h"

namespace tarnwick::editor::lsp::runtimes {

// Adapts the launch to the machine and the project; what it did not use of an untrusted project
// goes to the launch's notes.
void prepare_runtimes(const LaunchEnvironment& env, const ToolSearchPaths& paths, PreparedLaunch& launch,
                      const fs::path& root, bool trusted);

// The prepared launches by root, entry, program and trust, dropped when the settings change.
class LaunchCache {
public:
    std::optional<PreparedLaunch> find(const fs::path& root, const LanguageServerConfig& spec,
                                       const fs::path& program, bool trusted) const;
    void store(const fs::path& root, const LanguageServerConfig& spec, const fs::path& program, bool trusted,
               const PreparedLaunch& launch);
    // Every root, or those inside `scope`.
    void drop(const std::optional<fs::path>& scope);

private:
    struct Entry {
        LanguageServerConfig spec;
        fs::path program;
        bool trusted = false;
        PreparedLaunch launch;
    };
    mutable std::mutex mutex_;
    std::multimap<fs::path, Entry> entries_;
};

}  // namespace tarnwick::editor::lsp::runtimes
