// The project's own runtimes for a server: its Python virtual environment or pinned Python, its
// pinned Go as GOROOT and its pinned Node, put in front of the server's search path; and the JDK the
// project pins. In a project that is not trusted none of them is used, and the notes say why.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "editor/lsp/process.h"
#include "editor/lsp/runtimes/environment.h"
#include "editor/lsp/runtimes/jdk.h"

namespace tarnwick::editor::lsp::runtimes {

// The servers that get the project's Python.
bool is_python_server(std::string_view name);

// Changes the copy of the entry in place; answers what of the project was not used, for the user.
std::vector<std::string> prepare_server_environment(const LaunchEnvironment& env, LanguageServerConfig& spec,
                                                    const fs::path& root, bool trusted);

// The JDK a mise or asdf file of the project pins (its Contents/Home first).
std::optional<Jdk> jdk_from_tool_versions(const LaunchEnvironment& env, const fs::path& root, bool trusted);

}  // namespace tarnwick::editor::lsp::runtimes
