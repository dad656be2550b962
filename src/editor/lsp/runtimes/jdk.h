// The JDKs of the machine: a JDK folder and its major version from its "release" file, the search
// over JAVA_HOME, PATH and the search roots, whether one can compile, and the JAVA_HOME a server
// with a highest Java version gets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/lsp/process.h"
#include "editor/lsp/runtimes/environment.h"

namespace tarnwick::editor::lsp::runtimes {

struct Jdk {
    fs::path home;  // normalised
    std::uint32_t major = 0;
    bool operator==(const Jdk&) const = default;
};

// 8 for "1.8.0_392", 17 for "17.0.9": the first "JAVA_VERSION=" line decides.
std::optional<std::uint32_t> release_java_major(std::string_view release);
// The first line starting with `key` (which holds its "="), trimmed and unquoted.
std::optional<std::string> release_value(std::string_view release, std::string_view key);

// A folder with a readable "release" file, bin/java and a version.
std::optional<Jdk> read_jdk(const fs::path& folder);
// Not a runtime image: javac, and jdk.compiler, jdk.jdi and jdk.unsupported among its modules.
bool jdk_is_complete(const fs::path& folder);

// JAVA_HOME, the first java on the search path, then every entry of the search roots; each once.
std::vector<Jdk> discover_jdks(const LaunchEnvironment& env, std::string_view search_path);
std::vector<std::uint32_t> jdk_majors(const std::vector<Jdk>& jdks);
std::vector<Jdk> prefer_jdk(std::vector<Jdk> jdks, const std::optional<Jdk>& preferred);

// For a server with `max-java`: keeps a JAVA_HOME within it, else sets the newest JDK within it
// (the later of equal ones).
void choose_java_home(const LaunchEnvironment& env, LanguageServerConfig& spec,
                      std::optional<std::uint32_t> max_java, const std::vector<Jdk>& jdks);

}  // namespace tarnwick::editor::lsp::runtimes
