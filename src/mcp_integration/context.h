// What the MCP integration commands reach: the threads (which use a profile, whose identity a shared
// configuration must not carry), the live agent sessions, and the folder of the running program,
// beside which the server lives. The assembly binds it once at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "sessions/registry.h"
#include "threads/source.h"

namespace tarnwick::mcp_integration {

struct Context {
    threads::ThreadSource& threads;
    sessions::SessionRegistry& sessions;
    std::function<std::optional<std::filesystem::path>()> program_dir;
};

}  // namespace tarnwick::mcp_integration
