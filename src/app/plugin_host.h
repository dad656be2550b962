// The host plugins' WebAssembly components run on: the plugins folder, the limits every call runs
// under and the engine (a supervised Node.js process, started with the first component). Built once
// at start-up; until the plugin manager holds it, the shared state does.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/error.h"
#include "wasm/engine.h"

namespace tarnwick::app {

struct PluginHost {
    std::filesystem::path plugins_folder;
    wasm::PluginLimits limits;
    std::shared_ptr<wasm::Engine> engine;
};

// Creates the plugins folder (an editor I/O failure for it when it cannot be made) and the engine
// over the host program shipped as "wasm-host" (a plugin failure "wasm engine: …" when node or the
// program is missing).
Result<PluginHost> start_plugin_host(const std::filesystem::path& plugins_folder,
                                     const std::optional<std::filesystem::path>& host_program,
                                     wasm::PluginLimits limits);

}  // namespace tarnwick::app
