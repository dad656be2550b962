/*
 * Prepares what plugins need to run: the plugins folder first, then the engine that starts the
 * host program. Either failure comes back as an error, and a host is returned only when both steps
 * succeeded.
 */
#include "app/plugin_host.h"

#include "core/plugin_error.h"
#include "wasm/fault.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

Result<PluginHost> start_plugin_host(const fs::path& plugins_folder,
                                     const std::optional<fs::path>& host_program, wasm::PluginLimits limits) {
    std::error_code ec;
    // A folder that already exists is no error, so this can run at each start.
    fs::create_directories(plugins_folder, ec);
    if (ec)
        return std::unexpected(errors::plugin_failure(
            plugins::PluginError{.kind = plugins::PluginErrorKind::editor_io,
                                 .message = plugins_folder.string() + ": " + ec.message(),
                                 .path = plugins_folder.string()}));
    // Without a host program no start is tried; the fault takes the same path as a failed start.
    // The folder has been created by then.
    auto engine = host_program
                      ? wasm::Engine::start({.host_program = *host_program, .limits = limits})
                      : Result<std::shared_ptr<wasm::Engine>>(wasm::fault(
                            "wasm engine: the host program \"wasm-host\" is not shipped with this build"));
    // The engine's failure is the plugin manager's pluginFailed, its text the message and the reason.
    if (!engine) return std::unexpected(std::move(engine).error());
    return PluginHost{plugins_folder, limits, std::move(*engine)};
}

}  // namespace tarnwick::app
