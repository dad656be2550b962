/*
 * Opens, redirects or replaces the settings window for the window that asks. open_settings_window
 * first gathers the owner, the theme, the launch record and the open labels, then takes one
 * decision under the settings map's lock, and acts on the shell after that lock is released. A new
 * entry enters the map marked as creating before its window is built, so a request arriving
 * meanwhile can see it. When the old window cannot be closed or the new one cannot be built, the
 * new entry is taken out again. The other functions work out the owner, the geometry and the
 * shape, and build the window.
 */
#include "windows/settings_open.h"

#include <cmath>

#include "core/error_log.h"
#include "core/try.h"
#include "shell/context/config.h"
#include "windows/context.h"
#include "windows/creation.h"
#include "windows/registry.h"
#include "windows/settings_windows.h"
#include "windows/shell_ops.h"
#include "windows/stored_ui_state.h"

namespace tarnwick::windows {

namespace {

// One axis: the size within the work area's extent and the bounds, and the position centred on the
// owner but kept inside the work area (its start wins when the window is larger).
std::pair<double, double> place_axis(double owner_position, double owner_extent, double work_position,
                                     double work_extent, double cap, double least) {
    // The lower bound is applied last and beats the work area. For a cap of 980 and a least of
    // 640, an extent of 1920 gives 980, 800 gives 800 and 500 gives 640.
    double size = std::isnan(work_extent) ? cap : std::fmin(work_extent, cap);
    size = std::fmax(size, least);
    // An owner at 100 that is 1200 wide centres a size of 980 at 100 + 600 - 490 = 210.
    double position = owner_position + owner_extent / 2 - size / 2;
    // The end limit must come before the start limit. With a size of 640 in an extent of 500
    // starting at 0, this line gives at most -140, and the next one brings the window back to 0.
    position = std::fmin(position, work_position + work_extent - size);
    position = std::fmax(position, work_position);
    return {size, position};
}

enum class Decision { navigate, refused, replace, create };

}  // namespace

std::string settings_owner_of(std::string_view caller) {
    // A request from "settings-main" acts for "main", so a settings window does not get settings
    // of its own.
    if (caller.size() >= kSettingsPrefix.size() && is_settings_label(caller))
        return std::string(caller.substr(kSettingsPrefix.size()));
    return std::string(caller);
}

std::optional<OwnerGeometry> owner_geometry(const shell::Shell& shell, std::string_view owner) {
    if (!window_exists(shell, owner)) return std::nullopt;
    auto monitor = window_monitor(shell, owner);
    // Falls back to the primary monitor when the shell names none for the owner. Without a monitor
    // or a frame there is no geometry, and the window is later built at its default size without a
    // position.
    if (!monitor) monitor = shell.primary_monitor();
    if (!monitor) return std::nullopt;
    auto frame = shell.window_frame(owner);
    if (!frame) return std::nullopt;
    // A scale that is not above zero counts as 1, which avoids a division by zero. Dividing frame
    // and work area by the same scale makes them comparable with the logical size constants: 2400
    // at scale 2 becomes 1200.
    const double scale = monitor->scale_factor > 0 ? monitor->scale_factor : 1;
    return OwnerGeometry{
        .position = {frame->x / scale, frame->y / scale},
        .size = {frame->width / scale, frame->height / scale},
        .work_position = {monitor->work_area.x / scale, monitor->work_area.y / scale},
        .work_size = {monitor->work_area.width / scale, monitor->work_area.height / scale},
    };
}

SettingsWindowShape settings_window_shape(std::string_view label, bool new_projects,
                                          const std::optional<std::string>& theme,
                                          const std::optional<OwnerGeometry>& geometry) {
    SettingsWindowShape shape;
    shape.label = std::string(label);
    shape.title = std::string(new_projects ? kNewProjectsSettingsTitle : kSettingsTitle);
    shape.background = window_background_colour(std::nullopt, theme);
    shape.size = {kSettingsWidth, kSettingsHeight};
    if (geometry) {
        const auto [width, x] =
            place_axis(geometry->position.x, geometry->size.width, geometry->work_position.x,
                       geometry->work_size.width, kSettingsWidth, kSettingsMinWidth);
        const auto [height, y] =
            place_axis(geometry->position.y, geometry->size.height, geometry->work_position.y,
                       geometry->work_size.height, kSettingsHeight, kSettingsMinHeight);
        shape.size = {width, height};
        shape.position = {x, y};
        shape.has_position = true;
    }
    return shape;
}

shell::Status build_settings_window(shell::Shell& shell, const SettingsWindowShape& shape,
                                    std::string_view opener) {
    auto context = shell.context();
    bool declared = false;
    if (context) {
        for (const auto& window : context->config.windows) declared = declared || window.label == kMainLabel;
    }
    // A null context ends here too, since nothing was found to be declared.
    if (!declared) return std::unexpected(std::string("the configuration declares no window \"main\""));
    shell::WindowOptions options{
        .label = shape.label,
        .url = std::string(kOpenedPage),
        .title = shape.title,
        .background = shell::parse_colour(shape.background),
        .size = shape.size,
        .min_size = shape.min_size,
        .opener = std::string(opener),
    };
    if (shape.has_position) options.position = shape.position;
    if (auto built = shell.create_window(options); !built) return built;
    // A failure here leaves a window that already exists, which is why open_settings_window checks
    // for one before it forgets the entry.
    return reveal_window(shell, shape.label);
}

Result<void> open_settings_window(Context& ctx, std::string_view caller, std::optional<std::string> page,
                                  bool new_projects) {
    const std::optional<std::string> theme = stored_theme();
    const std::string owner = settings_owner_of(caller);
    const std::string label = settings_label_of(owner);
    // An owner the registry does not hold ends the call here, before the settings map is changed.
    auto owner_entry = TRY(ctx.windows.app_window_entry(owner));
    // Built before the lock is taken, because finding the active thread may load stored project
    // state.
    SettingsLaunch launch{
        .owner = owner,
        .page = page,
        .thread_id = active_thread_of_project(owner_entry.project),
        .project_id = owner_entry.project,
        .new_projects = new_projects,
    };

    std::optional<std::pair<std::string, SettingsWindowEntry>> other;
    const auto open_labels = open_window_labels(ctx.shell);
    auto is_open = [&open_labels](std::string_view name) {
        return std::ranges::find(open_labels, name) != open_labels.end();
    };
    auto decision = TRY(ctx.settings_windows.with_windows([&](SettingsWindowMap& map) {
        // Drops entries whose window is gone from the labels read above. Entries still being
        // created are spared, since their window may not be in that list yet.
        std::erase_if(map, [&](const auto& item) { return !item.second.creating && !is_open(item.first); });
        // The same owner is tested first, so its own unsaved or unfinished window is navigated and
        // not refused.
        if (map.contains(label)) return Decision::navigate;
        SettingsWindowEntry fresh{
            .launch = launch, .launch_pending = true, .unsaved = false, .creating = true};
        if (auto first = first_settings_window(map)) {
            // Held as a copy outside the lambda: the steps after the lock still need the label,
            // and the entry itself if it has to be restored.
            other = std::move(first);
            if (other->second.unsaved || other->second.creating) return Decision::refused;
            // Removal and insertion share one hold of the lock, so no other request sees the map
            // empty or with both entries.
            map.erase(other->first);
            map.emplace(label, std::move(fresh));
            return Decision::replace;
        }
        map.emplace(label, std::move(fresh));
        return Decision::create;
    }));

    if (decision == Decision::refused) {
        // A refusal still answers success and brings the other window forward. If that one is
        // still being created it may have no window yet, and then nothing is shown.
        if (window_exists(ctx.shell, other->first)) {
            if (auto shown = reveal_window_for(ctx.shell, other->first, caller); !shown)
                return std::unexpected(errors::window_failed(shown.error()));
        }
        return {};
    }
    if (decision == Decision::navigate) {
        // Without a window there is nobody to receive the event, so the request is stored in the
        // entry for take_settings_launch to hand out.
        if (!window_exists(ctx.shell, label))
            return ctx.settings_windows.request_settings_navigation(label, page, new_projects);
        nlohmann::ordered_json payload;
        payload["page"] = page ? nlohmann::ordered_json(*page) : nlohmann::ordered_json(nullptr);
        payload["newProjects"] = new_projects;
        if (auto sent = emit_to_window(ctx.shell, label, "settings_window_navigate", app::to_wire(payload));
            !sent)
            return std::unexpected(errors::window_failed(sent.error()));
        if (auto shown = reveal_window_for(ctx.shell, label, caller); !shown)
            return std::unexpected(errors::window_failed(shown.error()));
        return {};
    }
    if (decision == Decision::replace) {
        if (auto destroyed = destroy_window(ctx.shell, other->first); !destroyed) {
            app::log_error("[windows] '" + other->first + "' could not be closed for the settings of '" +
                           owner + "': " + destroyed.error());
            // The old window stays, so its entry returns with its flags and launch record, and the
            // user is shown that window. The call then counts as successful.
            TRY_VOID(ctx.settings_windows.restore_settings_window(label, other->first, other->second));
            if (auto shown = reveal_window(ctx.shell, other->first); !shown)
                return std::unexpected(errors::window_failed(shown.error()));
            return {};
        }
    }

    const SettingsWindowShape shape =
        settings_window_shape(label, new_projects, theme, owner_geometry(ctx.shell, owner));
    if (auto built = build_settings_window(ctx.shell, shape, caller); !built) {
        if (window_exists(ctx.shell, label)) {
            if (auto closed = destroy_window(ctx.shell, label); !closed) {
                app::log_error("[windows] '" + label +
                               "' failed to be created and could not be closed: " + closed.error());
            }
        }
        // The entry is still marked as creating, which the sweep above spares. Left in place, it
        // would turn later requests for this owner into navigation of a window that does not
        // exist.
        TRY(ctx.settings_windows.forget_settings_window(label));
        return std::unexpected(errors::window_failed(built.error()));
    }
    // From now on the sweep may drop the entry once its window is gone.
    TRY_VOID(ctx.settings_windows.mark_settings_window_born(label));
    // The owner may have been forgotten while the window was being built, so it is looked up
    // again; a settings window without its owner is closed and its entry removed.
    if (!TRY(ctx.windows.window_entry(owner))) {
        if (auto closed = destroy_window(ctx.shell, label); !closed) {
            app::log_error("[windows] '" + label +
                           "' outlived its owner and could not be closed: " + closed.error());
        }
        TRY(ctx.settings_windows.forget_settings_window(label));
        return std::unexpected(
            errors::window_failed("the window '" + owner + "' closed while its settings window was born"));
    }
    return {};
}

}  // namespace tarnwick::windows
