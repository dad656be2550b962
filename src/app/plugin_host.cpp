#include "app/plugin_host.h"

#include "core/plugin_error.h"

namespace tarnwick::app {

namespace fs = std::filesystem;

Result<PluginHost> start_plugin_host(const fs::path& plugins_folder,
                                     const std::optional<fs::path>& host_program, wasm::PluginLimits limits) {
    std::error_code ec;
    fs::create_directories(plugins_folder, ec);
    if (ec)
        return std::unexpected(errors::plugin_failure(
            plugins::PluginError{.kind = plugins::PluginErrorKind::editor_io,
                                 .message = plugins_folder.string() + ": " + ec.message(),
                                 .path = plugins_folder.string()}));
    auto engine = host_program
                      ? wasm::Engine::start({.host_program = *host_program, .limits = limits})
                      : std::expected<std::shared_ptr<wasm::Engine>, std::string>(std::unexpected(std::string(
                            "wasm engine: the host program \"wasm-host\" is not shipped with this build")));
    if (!engine)
        return std::unexpected(
            errors::plugin_failure(plugins::PluginError{.kind = plugins::PluginErrorKind::plugin_failed,
                                                        .message = engine.error(),
                                                        .reason = engine.error()}));
    return PluginHost{plugins_folder, limits, std::move(*engine)};
}

}  // namespace tarnwick::app
