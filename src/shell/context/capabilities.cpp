/*
 * Holds the fixed grant table for the shell's built-in operations and decides whether a call may
 * go ahead. The operation list is expanded into grants, which the Capabilities constructor sorts
 * by key so that lookups can use binary search. A check finds the entries of the key, compares the
 * page origin and matches the window label against glob patterns. Whatever no entry grants is
 * refused.
 */
#include "shell/context/capabilities.h"

#include <algorithm>
#include <array>

namespace tarnwick::app::context {

namespace {

// Every window kind the program makes gets the same grants.
constexpr std::array<std::string_view, 3> kWindowPatterns = {"main", "project-*", "settings-*"};

// The granted operations by area. The two marked twice are listed twice, as the grant sets overlap.
constexpr auto kGrantedOperations = std::to_array<std::string_view>({
    // application
    "app:bundle_type",
    "app:identifier",
    "app:name",
    "app:version",
    "app:shell_version",
    "app:register_listener",
    "app:remove_listener",
    "app:supports_multiple_windows",
    // events
    "event:emit",
    "event:emit_to",
    "event:listen",
    "event:unlisten",
    // images
    "image:new",
    "image:from_bytes",
    "image:from_path",
    "image:rgba",
    "image:size",
    // menus
    "menu:new",
    "menu:create_default",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove_at",
    "menu:items",
    "menu:get",
    "menu:popup",
    "menu:text",
    "menu:set_text",
    "menu:is_enabled",
    "menu:set_enabled",
    "menu:is_checked",
    "menu:set_checked",
    "menu:set_accelerator",
    "menu:set_icon",
    "menu:set_as_app_menu",
    "menu:set_as_window_menu",
    "menu:set_as_help_menu",
    "menu:set_as_windows_menu",
    // paths
    "path:resolve_directory",
    "path:resolve",
    "path:normalize",
    "path:join",
    "path:dirname",
    "path:extname",
    "path:basename",
    "path:is_absolute",
    // resources
    "resources:close",
    // tray
    "tray:new",
    "tray:get_by_id",
    "tray:remove_by_id",
    "tray:set_icon",
    "tray:set_icon_as_template",
    "tray:set_icon_with_as_template",
    "tray:set_menu",
    "tray:set_show_menu_on_left_click",
    "tray:set_temp_dir_path",
    "tray:set_title",
    "tray:set_tooltip",
    "tray:set_visible",
    // web views
    "webview:get_all_webviews",
    "webview:internal_toggle_devtools",
    "webview:webview_position",
    "webview:webview_size",
    // windows: reads
    "window:get_all_windows",
    "window:title",
    "window:theme",
    "window:scale_factor",
    "window:inner_position",
    "window:outer_position",
    "window:inner_size",
    "window:outer_size",
    "window:current_monitor",
    "window:primary_monitor",
    "window:monitor_from_point",
    "window:available_monitors",
    "window:cursor_position",
    "window:activity_name",
    "window:scene_identifier",
    "window:is_fullscreen",
    "window:is_minimized",
    "window:is_maximized",
    "window:is_maximized",
    "window:is_focused",
    "window:is_decorated",
    "window:is_resizable",
    "window:is_maximizable",
    "window:is_minimizable",
    "window:is_closable",
    "window:is_visible",
    "window:is_enabled",
    "window:is_always_on_top",
    // windows: actions
    "window:minimize",
    "window:toggle_maximize",
    "window:internal_toggle_maximize",
    "window:internal_toggle_maximize",
    "window:start_dragging",
    "window:close",
    "window:destroy",
});

}  // namespace

// The sort is what entries_of depends on for its binary search. Keys should be unique, because a
// lookup returns the entries of one grant; application_capabilities merges repeated keys before it
// gets here.
Capabilities::Capabilities(std::vector<Grant> grants) : grants_(std::move(grants)) {
    std::ranges::sort(grants_, {}, &Grant::key);
}

// Counts entries rather than keys, so an operation that is listed twice adds two. The
// application's table has 97 keys and 99 entries.
std::size_t Capabilities::entry_count() const {
    std::size_t n = 0;
    for (const Grant& grant : grants_) n += grant.entries.size();
    return n;
}

// The projection compares views, so no string is built for the lookup. The returned span points
// into this object and ends with it.
std::span<const GrantEntry> Capabilities::entries_of(std::string_view key) const {
    auto it =
        std::ranges::lower_bound(grants_, key, {}, [](const Grant& g) -> std::string_view { return g.key; });
    // The search stops at the first key that is not smaller, which for an unknown key is its
    // neighbour or the end; both must give an empty span.
    if (it == grants_.end() || it->key != key) return {};
    return it->entries;
}

// One matching entry is enough, and there is no entry that denies, so overlapping grants can widen
// access but never narrow it. An unknown key has no entries and falls through to false. The
// webview patterns play no part in the decision.
bool Capabilities::allows(std::string_view key, std::string_view label, PageOrigin origin) const {
    for (const GrantEntry& entry : entries_of(key)) {
        // The application's entries are all local, so a remote page is refused for every operation
        // there, whatever its window label.
        if (entry.origin != origin) continue;
        for (const std::string& pattern : entry.window_patterns) {
            if (glob_matches(pattern, label)) return true;
        }
    }
    return false;
}

// Takes its decision from allows, so the two cannot disagree; it just adds the error that the
// caller can pass on.
Result<void> Capabilities::check(std::string_view key, std::string_view label, PageOrigin origin) const {
    if (allows(key, label, origin)) return {};
    return std::unexpected(errors::shell_refused(refusal_text(key, label)));
}

// Builds one grant per distinct key. The search is linear because the list is not sorted until the
// constructor runs, and with about a hundred keys that costs little.
Capabilities application_capabilities() {
    std::vector<Grant> grants;
    for (std::string_view key : kGrantedOperations) {
        GrantEntry entry{.origin = PageOrigin::local,
                         .window_patterns = {kWindowPatterns.begin(), kWindowPatterns.end()},
                         .webview_patterns = {}};
        auto it = std::ranges::find(grants, key, &Grant::key);
        if (it == grants.end()) {
            grants.push_back(Grant{std::string(key), {std::move(entry)}});
        } else {
            // Reached for window:is_maximized and window:internal_toggle_maximize, whose second
            // listing becomes a second entry under the same key.
            it->entries.push_back(std::move(entry));
        }
    }
    return Capabilities(std::move(grants));
}

// The whole label has to match, and case counts. The star is the one special character, so
// project-* accepts project-7 and also project- with nothing after it.
bool glob_matches(std::string_view pattern, std::string_view label) {
    // Iterative wildcard match: on a mismatch after a "*", let that star take one more character.
    std::size_t p = 0, s = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (s < label.size()) {
        // Tested before the literal comparison, so that a star in the pattern stays a wildcard
        // even when the label has a star at that place.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            // The star starts out matching nothing; resume marks where its match would end.
            resume = s;
        } else if (p < pattern.size() && pattern[p] == label[s]) {
            ++p;
            ++s;
        } else if (star != std::string_view::npos) {
            // Going back to the latest star is enough, as an earlier one could gain nothing by
            // taking more. With a*bc against abbc, the first try matches ab and fails on the
            // second b; resume moves from 1 to 2, and bc then matches the rest.
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Pattern text left over after trailing stars means that the label ended too early: project
    // fails against project-* because the hyphen is unmatched.
    return p == pattern.size();
}

// Puts the key in backticks and the label in single quotes, both copied as given without escaping.
std::string refusal_text(std::string_view key, std::string_view label) {
    return "`" + std::string(key) + "` is not allowed in the window '" + std::string(label) + "'";
}

}  // namespace tarnwick::app::context
