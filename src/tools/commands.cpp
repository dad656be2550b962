/*
 * Answers the tools commands through one shared installer, set up from the environment and the
 * built-in language definitions. Each handler reads its arguments, if any, obtains the installer,
 * calls it and turns the result into a JSON answer or a rejection. Listing runs as a blocking task
 * on the runtime; an install also streams its events to the page's channel.
 */
#include "tools/commands.h"

#include <cstdlib>
#include <set>

#include "code_languages/embedded.h"
#include "code_languages/registry.h"
#include "core/channel.h"
#include "core/editor_error.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "downloads/http_downloader.h"

namespace tarnwick::tools {

std::map<std::string, installer::ToolLanguages, std::less<>> builtin_tool_languages() {
    std::map<std::string, installer::ToolLanguages, std::less<>> out;
    auto registry = editor::languages::builtin_language_configs();
    if (!registry) {
        app::log_error("[tools] the Languages could not be read for the tools: " + registry.error().message);
        return out;
    }
    // Per tool name, the ids of its languages and whether a server entry names it. A new entry
    // starts with no ids and false.
    std::map<std::string, std::pair<std::set<std::string>, bool>, std::less<>> keys;
    for (const auto& language : (*registry)->definitions()) {
        for (const auto& server : language.language_servers) {
            auto& [ids, is_server] = keys[server.name];
            ids.insert(language.id);
            is_server = true;
        }
        if (language.formatter) keys[language.formatter->tool].first.insert(language.id);
    }
    // One server entry decides the kind: a name that is the formatter of language `a` and a server
    // of language `b` gets both ids and kind server.
    for (auto& [name, entry] : keys)
        out[name] = {std::vector<std::string>(entry.first.begin(), entry.first.end()),
                     entry.second ? installer::ToolKind::server : installer::ToolKind::formatter};
    return out;
}

Result<std::shared_ptr<installer::Installer>> ToolsState::tools_installer() {
    {
        std::lock_guard lock(mutex_);
        if (installer_) return installer_;
    }
    auto tools = app::tools_dir();
    if (!tools) return std::unexpected(tools.error());
    installer::InstallerOptions options;
    options.tools_folder = *tools;
    if (const char* path = std::getenv("PATH")) options.path_value = path;
    options.languages = builtin_tool_languages();
    if (adjust) adjust(options);
    // Checked after `adjust`, so a downloader set there is kept and origins changed there reach
    // the default downloader's rules.
    if (!options.downloader)
        options.downloader =
            std::make_shared<installer::HttpDownloader>(installer::release_origin_rules(options.origins));
    auto built = std::make_shared<installer::Installer>(std::move(options));
    // The lock is not held while building, so two first calls may each build one. The first to get
    // here stores its own and the other drops its copy, so a cancel reaches the same installer
    // that runs the install.
    std::lock_guard lock(mutex_);
    if (!installer_) installer_ = std::move(built);
    return installer_;
}

// Only an unknown tool becomes editor_tool_missing; every other kind, from an install or a
// removal, becomes editor_tool_install_failed with the message kept.
AppError to_app_error(const AppError& error, std::string_view name) {
    editor::EditorError failure;
    failure.kind = error.kind() == ErrorKind::install_unknown_tool
                       ? editor::EditorErrorKind::editor_tool_missing
                       : editor::EditorErrorKind::editor_tool_install_failed;
    failure.tool = std::string(name);
    failure.message = error.message();
    return errors::editor_failure(std::move(failure));
}

void tools_list(app::CommandCall call, Context& ctx) {
    auto built = ctx.state.tools_installer();
    if (!built) return call.reject_error(built.error());
    // The call moves into the task, so the task must answer it: an exception while listing or
    // building the JSON becomes a rejection there.
    ctx.runtime.spawn_blocking([call = std::move(call), shared = *built]() mutable {
        try {
            nlohmann::ordered_json out = nlohmann::ordered_json::array();
            for (const auto& info : shared->list()) out.push_back(to_json(info));
            call.resolve_text(app::to_wire(out));
        } catch (const std::exception& failure) {
            call.reject_error(errors::io_error(failure.what()));
        }
    });
}

void tools_install(app::CommandCall call, Context& ctx) {
    auto name = TRY_ARG(call, required<std::string>("name"));
    auto request = TRY_ARG(call, required<std::string>("request"));
    auto channel = TRY_ARG(call, required<app::Channel>("onEvent"));
    // An install that no id names could never be cancelled.
    if (request.empty())
        return call.reject_text("invalid args `request` for command `tools_install`: it is empty");
    auto built = ctx.state.tools_installer();
    if (!built) return call.reject_error(built.error());
    // Borrows the channel, which must outlive the install below. An event that cannot be sent is
    // logged and does not stop the install.
    auto sink = [&channel](const installer::InstallEvent& event) {
        auto sent = channel.send(installer::to_json(event));
        if (!sent) app::log_error("[tools] an install event could not be sent: " + sent.error());
    };
    auto installed = (*built)->install(name, request, sink);
    // Ends the stream before the outcome is looked at, so success and failure both close it ahead
    // of the answer.
    channel.end();
    if (!installed) return call.reject_error(to_app_error(installed.error(), name));
    if (ctx.installed) ctx.installed(*installed);
    call.resolve_text(app::to_wire(to_json(*installed)));
}

void tools_uninstall(app::CommandCall call, Context& ctx) {
    auto name = TRY_ARG(call, required<std::string>("name"));
    auto built = ctx.state.tools_installer();
    if (!built) return call.reject_error(built.error());
    auto removed = (*built)->uninstall(name);
    if (!removed) return call.reject_error(to_app_error(removed.error(), name));
    call.resolve_text(app::to_wire(to_json(*removed)));
}

void tools_cancel(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, required<std::string>("request"));
    auto built = ctx.state.tools_installer();
    if (!built) return call.reject_error(built.error());
    (*built)->cancel(request);
    call.resolve_text("null");
}

}  // namespace tarnwick::tools
