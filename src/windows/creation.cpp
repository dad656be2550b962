/*
 * Puts projects into windows, both when one is opened and when stored ones are restored. Either
 * way a label gets its project in the registry first and its shell window second, and a window
 * that can't be created is taken out of the registry again. open_project_window does the shell
 * part for both: it creates the window from the declaration of main, places it on the reference
 * window's monitor and maximizes it. Restoring turns stored states into records, sorts them newest
 * first and gives the first one to main.
 */
#include "windows/creation.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "core/error_log.h"
#include "core/try.h"
#include "core/utf8.h"
#include "projects/project_file.h"
#include "shell/context/config.h"
#include "windows/context.h"
#include "windows/shell_ops.h"
#include "windows/stored_ui_state.h"

namespace tarnwick::windows {

namespace fs = std::filesystem;

namespace {

// Adds half the extent in 64 bits and caps the result at INT32_MAX instead of overflowing. Odd
// extents round down: start 0 and extent 1081 give 540. No lower cap is needed, since half an
// unsigned extent never takes the sum below start.
std::int32_t saturating_half_sum(std::int32_t start, std::uint32_t extent) {
    const std::int64_t sum = static_cast<std::int64_t>(start) + static_cast<std::int64_t>(extent / 2);
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
}

}  // namespace

std::string_view to_text(PlacementOutcome outcome) {
    switch (outcome) {
        case PlacementOutcome::current:
            return "current";
        case PlacementOutcome::focused:
            return "focused";
        case PlacementOutcome::opened:
            return "opened";
    }
    return "current";
}

std::string window_background_colour(const std::optional<std::string>& explicit_colour,
                                     const std::optional<std::string>& theme) {
    // An explicit colour beats the theme. Only the exact text "dark" picks the dark background; a
    // missing or other theme gives the light one.
    if (explicit_colour) return *explicit_colour;
    return std::string(theme && *theme == "dark" ? kDarkBackground : kLightBackground);
}

// A monitor at 1920,0 of 2560 by 1440 gives 1920 + 1280 = 3200 and 0 + 720 = 720, in the same
// coordinates as the area's origin.
std::pair<std::int32_t, std::int32_t> monitor_centre(const shell::Rect& area) {
    return {saturating_half_sum(area.x, area.width), saturating_half_sum(area.y, area.height)};
}

shell::Status open_project_window(shell::Shell& shell, std::string_view label,
                                  const std::optional<std::string>& title, std::string_view reference,
                                  bool restored, std::string_view opener) {
    auto context = shell.context();
    const app::context::WindowConfig* declaration = nullptr;
    if (context) {
        for (const auto& window : context->config.windows) {
            if (window.label == kMainLabel) declaration = &window;
        }
    }
    if (declaration == nullptr)
        return std::unexpected(std::string("the configuration declares no window \"main\""));

    shell::WindowOptions options{
        .label = std::string(label),
        .url = std::string(restored ? kRestoredPage : kOpenedPage),
        .title = title.value_or(declaration->title),
        .opener = std::string(opener),
    };
    // No plugin theme sets a frame colour in this build, so the stored theme decides.
    options.background = shell::parse_colour(window_background_colour(std::nullopt, stored_theme()));
    // Up to here a failure is returned; once the window exists, trouble with placing or maximizing
    // it is logged and the call still succeeds.
    TRY_VOID(shell.create_window(options));

    // The move comes before maximizing, as a maximized window fills the monitor it is on. With
    // neither a reference nor a primary monitor, the window isn't moved.
    auto monitor = window_monitor(shell, reference);
    if (!monitor) monitor = shell.primary_monitor();
    if (monitor) {
        const auto [x, y] = monitor_centre(monitor->area);
        if (auto moved = shell.move_window(label, x, y); !moved) {
            app::log_error("[windows] '" + std::string(label) +
                           "' could not be placed on a monitor: " + moved.error());
        }
    }
    if (auto maximized = shell.maximize_window(label); !maximized)
        app::log_error("[windows] '" + std::string(label) + "' could not be maximized: " + maximized.error());
    return {};
}

Result<void> set_project_open_state(std::string_view project_id, bool open) {
    auto state = TRY(projects::load_project_state(project_id));
    if (!state)
        return std::unexpected(
            errors::io_error("the Project '" + std::string(project_id) + "' has no stored state"));
    state->open = open;
    return projects::save_project_state(*state);
}

Result<PlacementOutcome> sync_project_windows(Context& ctx, const WindowPlacement& placement,
                                              std::string_view caller, const PlacedProject& project,
                                              bool close_on_failure) {
    WindowRegistry& windows = ctx.windows;
    auto open_new = [&](const std::string& label) -> Result<PlacementOutcome> {
        // Registered before the window is created: on_window_created then finds the label known
        // and leaves its project alone.
        TRY_VOID(windows.set_window_content(label, project.id));
        auto opened = open_project_window(ctx.shell, label, project.name, caller, false, caller);
        if (opened) {
            emit_windows_changed(app::events::app_events());
            return PlacementOutcome::opened;
        }
        TRY_VOID(windows.forget_window(label));
        // The caller chooses whether a project left without a window is also stored as closed. A
        // failure to store that is logged, so the window's error is what gets returned.
        if (close_on_failure) {
            if (auto closed = set_project_open_state(project.id, false); !closed) {
                app::log_error("[windows] the Project left without a window did not close: " +
                               closed.error().message());
            }
        }
        return std::unexpected(errors::window_failed(opened.error()));
    };

    return std::visit(
        [&](const auto& place) -> Result<PlacementOutcome> {
            using Place = std::decay_t<decltype(place)>;
            if constexpr (std::is_same_v<Place, PlaceCurrent>) {
                return PlacementOutcome::current;
            } else if constexpr (std::is_same_v<Place, PlaceFocus>) {
                if (auto shown = reveal_window_for(ctx.shell, place.label, caller); !shown)
                    return std::unexpected(errors::window_failed(shown.error()));
                return PlacementOutcome::focused;
            } else if constexpr (std::is_same_v<Place, PlaceTakeOver>) {
                if (!window_exists(ctx.shell, place.label)) {
                    // The calling window closed meanwhile: the project gets a window of its own.
                    auto snapshot = TRY(windows.window_list());
                    return open_new(next_project_window_label(snapshot));
                }
                TRY_VOID(windows.set_window_content(place.label, project.id));
                emit_windows_changed(app::events::app_events());
                return PlacementOutcome::current;
            } else if constexpr (std::is_same_v<Place, PlaceReplace>) {
                TRY_VOID(windows.set_window_content(place.label, project.id));
                retitle_window(ctx.shell, place.label, project.name);
                emit_windows_changed(app::events::app_events());
                return PlacementOutcome::current;
            } else {
                return open_new(place.label);
            }
        },
        placement);
}

std::vector<RestoreRecord> project_restore_records(const std::vector<projects::MachineState>& states) {
    std::vector<RestoreRecord> records;
    for (const projects::MachineState& state : states) {
        std::error_code ec;
        const fs::path root(state.root);
        // The error_code overload reports an unreachable folder as no directory instead of
        // throwing, so one bad root is skipped and the rest still get records.
        if (state.root.empty() || !fs::is_directory(root, ec)) continue;
        std::string name;
        if (auto declared = projects::read_project_file(root)) {
            name = declared->name;
        } else {
            name = app::to_valid_utf8(root.filename().native());
            // A trailing slash makes filename() empty: "/work/app/" yields "", while its parent
            // path "/work/app" yields "app".
            if (name.empty()) name = app::to_valid_utf8(root.parent_path().filename().native());
        }
        records.push_back({state.id, std::move(name), state.last_opened_at});
    }
    return records;
}

void sort_restore_records(std::vector<RestoreRecord>& records) {
    // Newest first, records without a time last; ties and untimed records keep their given order.
    // Times 5, none, 9 come out as 9, 5, none.
    std::ranges::stable_sort(records, [](const RestoreRecord& a, const RestoreRecord& b) {
        if (a.last_opened_at && b.last_opened_at) return *a.last_opened_at > *b.last_opened_at;
        return a.last_opened_at.has_value() && !b.last_opened_at.has_value();
    });
}

void restore_project_windows(shell::Shell& shell, WindowRegistry& windows,
                             const std::vector<projects::MachineState>& states) {
    std::vector<RestoreRecord> records = project_restore_records(states);
    sort_restore_records(records);
    auto place = [&]() -> Result<void> {
        if (records.empty()) return {};
        TRY_VOID(windows.set_window_content(kMainLabel, records.front().id));
        std::string reference(kMainLabel);
        for (std::size_t i = 1; i < records.size(); ++i) {
            const RestoreRecord& record = records[i];
            // Read again for each record, since the label registered in the round before must
            // count as taken when the next is chosen.
            auto snapshot = TRY(windows.window_list());
            const std::string label = next_project_window_label(snapshot);
            TRY_VOID(windows.set_window_content(label, record.id));
            if (auto opened = open_project_window(shell, label, record.name, reference, true); opened) {
                // The next window goes to the monitor of the last one that opened; a failed one is
                // forgotten and doesn't become the reference.
                reference = label;
            } else {
                TRY(windows.forget_window(label));
                app::log_error("[windows] no window for a restored Project: " + opened.error());
            }
        }
        return {};
    };
    // A registry error ends the placing early and leaves main unrevealed, while a window that
    // fails to open costs just that one project its place. With no records at all, main is still
    // revealed.
    if (auto placed = place(); !placed) {
        app::log_error("[windows] the restored Projects got no windows: " + placed.error().message());
        return;
    }
    if (auto shown = reveal_window(shell, kMainLabel); !shown)
        app::log_error("[windows] main could not be focused: " + shown.error());
}

}  // namespace tarnwick::windows
