/*
 * Turns front-end calls into window, project and settings operations. Each handler takes its
 * arguments out of the call, runs the operation behind it and hands the result, success or
 * failure, to call.answer. Handlers that act for a window take its label through window(), not as
 * a named argument. The editor settings handlers have several steps that can fail, so they run
 * them in a lambda whose result is the answer.
 */
#include "windows/commands.h"

#include "core/folders.h"
#include "core/try.h"
#include "windows/closing.h"
#include "windows/context.h"
#include "windows/editor_settings.h"
#include "windows/project_windows.h"
#include "windows/queries.h"
#include "windows/settings_open.h"
#include "windows/settings_windows.h"

namespace tarnwick::windows {

void app_exit(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    call.answer(exit_unless_unsaved_elsewhere(ctx, label));
}

void window_set_unsaved(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto unsaved = TRY_ARG(call, required<bool>("unsaved"));
    // The operation shares this handler's name; the argument lists keep the two apart, as the
    // operation takes the context first and the handler takes the call.
    call.answer(windows::window_set_unsaved(ctx, label, unsaved));
}

void settings_window_launch(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    call.answer(settings_window_launch_record(label, ctx.settings_windows));
}

void window_close(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    // Must be given here, whereas window_open_project takes a missing confirmLive as false.
    auto confirm = TRY_ARG(call, required<bool>("confirmLive"));
    call.answer(close_window(ctx, label, confirm));
}

void window_context(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    call.answer(windows::window_context(ctx, label));
}

void window_new(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    call.answer(open_blank_window(ctx, label));
}

void window_open_project(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    OpenProjectRequest request;
    request.root = TRY_ARG(call, required<app::AbsolutePath>("root")).path.string();
    request.new_window = TRY_ARG(call, required<bool>("newWindow"));
    // These three may be left out and then count as false, so root and newWindow are enough for a
    // plain open.
    request.replace = TRY_ARG(call, optional<bool>("replace")).value_or(false);
    request.confirm_live = TRY_ARG(call, optional<bool>("confirmLive")).value_or(false);
    request.worktree = TRY_ARG(call, optional<bool>("worktree")).value_or(false);
    call.answer(open_project_from_window(ctx, label, request));
}

void open_external(app::CommandCall call, Context&) {
    auto url = TRY_ARG(call, required<std::string>("url"));
    call.answer(open_external_link(url));
}

void window_open_settings(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto page = TRY_ARG(call, optional<std::string>("page"));
    auto new_projects = TRY_ARG(call, optional<bool>("newProjects")).value_or(false);
    call.answer(open_settings_window(ctx, label, std::move(page), new_projects));
}

void editor_settings_get(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto requested = TRY_ARG(call, optional<std::string>("threadId"));
    // The lambda gives TRY a Result to return through: when the thread or the hub can't be had,
    // that error becomes the answer and no settings are loaded.
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        auto thread = TRY(settings_thread_for_window(label, ctx.windows, requested));
        auto hub = TRY(settings_hub(ctx.editor_settings, ctx));
        return load_settings_for_thread(*hub, thread);
    }());
}

void editor_settings_set(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto requested = TRY_ARG(call, optional<std::string>("threadId"));
    auto scope = TRY_ARG(call, required<SettingsScope>("scope"));
    auto key = TRY_ARG(call, required<std::string>("key"));
    auto value = TRY_ARG(call, required<nlohmann::json>("value"));
    call.answer([&]() -> Result<void> {
        auto thread = TRY(settings_thread_for_window(label, ctx.windows, requested));
        auto hub = TRY(settings_hub(ctx.editor_settings, ctx));
        return set_setting_for_thread(*hub, thread, scope, key, value);
    }());
}

void settings_import(app::CommandCall call, Context& ctx) {
    auto label = TRY_ARG(call, window());
    auto path = TRY_ARG(call, required<app::AbsolutePath>("path")).path;
    auto accept = TRY_ARG(call, optional<bool>("acceptProgramKeys")).value_or(false);
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        // No thread id is passed, which leaves the choice to the window. The thread is resolved
        // before the import, so a failure here ends the call with nothing imported.
        auto thread = TRY(settings_thread_for_window(label, ctx.windows, std::nullopt));
        auto hub = TRY(settings_hub(ctx.editor_settings, ctx));
        auto outcome = TRY(import_settings_bundle(*hub, path, accept));
        nlohmann::ordered_json reply;
        // Read after the import, so the reply carries the settings as they stand once it has run.
        reply["settings"] = load_settings_for_thread(*hub, thread)["settings"];
        // Set up as an object first, so an import that brings no storage entries still replies
        // with an empty object under this key.
        reply["storage"] = nlohmann::ordered_json::object();
        for (const auto& [key, value] : outcome.storage) reply["storage"][key] = value;
        reply["programKeys"] = outcome.program_keys;
        reply["applied"] = outcome.applied;
        return reply;
    }());
}

void settings_export(app::CommandCall call, Context& ctx) {
    // No window or thread is looked up: the export works from the hub, together with the storage
    // entries sent in the call.
    auto path = TRY_ARG(call, required<app::AbsolutePath>("path")).path;
    auto storage = TRY_ARG(call, required<editor::settings::TextMap<std::string>>("storage"));
    call.answer([&]() -> Result<void> {
        auto hub = TRY(settings_hub(ctx.editor_settings, ctx));
        return export_settings(*hub, path, storage);
    }());
}

void editor_home_read(app::CommandCall call, Context&) {
    auto path = TRY_ARG(call, required<std::string>("path"));
    // An empty optional is a successful answer, distinct from the error given when the profile
    // folder can't be had.
    call.answer([&]() -> Result<std::optional<std::string>> {
        auto home = TRY(app::profile_dir());
        return editor::settings::read_home_file(home, path);
    }());
}

}  // namespace tarnwick::windows
