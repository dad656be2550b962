// The shell's built-in operations that pages reach through invoke ("window:minimize", ...). Each call
// passes the capability table first; a granted operation this shell has no use for answers that it is
// not available.
#include "shell/builtins.h"
#include <cstdlib>
#include "core/utf8.h"
#include "shell/webkit/internal.h"
#include "shell/webkit/wire.h"

namespace tarnwick::shell::webkit {

namespace {

using nlohmann::json;

using Answer = BuiltinAnswer;

// GTK and GDK 3 measure in application pixels, while pages are answered in physical ones, so every
// size is multiplied by the whole-number scale: 800 by 600 at scale 2 goes out as 1600 by 1200.
json size_json(int width, int height, int scale) {
    return {{"width", width * scale}, {"height", height * scale}};
}

json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// A null monitor becomes JSON null, so callers may pass on a lookup that found nothing without
// testing it first.
json monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) return nullptr;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return {{"name", model != nullptr ? json(model) : json(nullptr)},
            {"size", size_json(area.width, area.height, scale)},
            {"position", position_json(area.x, area.y, scale)},
            {"scaleFactor", scale}};
}

// Dark when the settings ask for it or the theme's name ends in "-dark", so "Adwaita-dark" counts
// even with the preference off. g_object_get hands over a copy of the name, which has to be read
// before g_free and may be null.
std::string theme_of(GtkWidget* widget) {
    GtkSettings* settings = gtk_widget_get_settings(widget);
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme,
                 nullptr);
    const bool dark = prefer_dark || (theme != nullptr && g_str_has_suffix(theme, "-dark"));
    g_free(theme);
    return dark ? "dark" : "light";
}

}  // namespace

// A window without a view, a view without an address and a page that is not local all count as
// remote, so doubt about the page never earns it the local origin. A refusal comes back as plain
// text, which run_builtin wraps as a shell refusal.
Status WebkitShell::Impl::check_capability(Window& window, std::string_view key) {
    const char* page = window.view != nullptr ? webkit_web_view_get_uri(window.view) : nullptr;
    const auto origin = page != nullptr && is_local_page(page) ? app::context::PageOrigin::local
                                                               : app::context::PageOrigin::remote;
    if (auto allowed = context->capabilities.check(key, window.label, origin); !allowed)
        return std::unexpected(allowed.error().message());
    return {};
}

bool WebkitShell::Impl::request_close(Window& window) {
    return shell::request_close(*self, window.label, window.listeners);
}

// The capability check comes before anything is read or changed, so a refused page learns nothing
// of the window. After it the first matching key answers, and a key that matches nothing falls
// through to the refusal at the end. Actions answer null on success.
Answer WebkitShell::Impl::run_builtin(Window& window, std::string_view key, const json& args) {
    if (auto allowed = check_capability(window, key); !allowed)
        return std::unexpected(errors::shell_refused(allowed.error()));
    GtkWidget* widget = GTK_WIDGET(window.gtk);
    const int scale = gtk_widget_get_scale_factor(widget);
    // An engaged result, be it a value or an error, ends the call here, so a key answered by the
    // common part never reaches the branches below.
    if (auto common = answer_common_builtin(*self, *context, window.listeners, key, args)) return *common;
    if (key == "app:shell_version") {
        return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
               "." + std::to_string(webkit_get_micro_version());
    }

    // web views: one per window
    if (key == "webview:get_all_webviews") {
        json all = json::array();
        for (const auto& [label, w] : windows) all.push_back({{"label", label}, {"windowLabel", label}});
        return all;
    }
    if (key == "webview:webview_position") return position_json(0, 0, scale);
    if (key == "webview:webview_size") {
        return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(window.view)),
                         gtk_widget_get_allocated_height(GTK_WIDGET(window.view)), scale);
    }
    if (key == "webview:internal_toggle_devtools") {
        WebKitSettings* settings = webkit_web_view_get_settings(window.view);
        // Without the developer extras the toggle does nothing and still succeeds. The inspector
        // has a web view of its own only while it is open, which is how the two directions are
        // told apart.
        if (webkit_settings_get_enable_developer_extras(settings)) {
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(window.view);
            if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
                webkit_web_inspector_close(inspector);
            } else {
                webkit_web_inspector_show(inspector);
            }
        }
        return nullptr;
    }

    // windows: reads
    if (key == "window:get_all_windows") {
        json all = json::array();
        for (const auto& [label, w] : windows) all.push_back(label);
        return all;
    }
    if (key == "window:title") {
        const char* title = gtk_window_get_title(window.gtk);
        return std::string(title != nullptr ? title : "");
    }
    if (key == "window:theme") return theme_of(widget);
    if (key == "window:scale_factor") return scale;
    if (key == "window:inner_position" || key == "window:outer_position") {
        int x = 0, y = 0;
        gtk_window_get_position(window.gtk, &x, &y);
        return position_json(x, y, scale);
    }
    // Measured on the web view rather than the window, so anything else the window holds is left
    // out; the outer size asks the window itself.
    if (key == "window:inner_size") {
        return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(window.view)),
                         gtk_widget_get_allocated_height(GTK_WIDGET(window.view)), scale);
    }
    if (key == "window:outer_size") {
        int width = 0, height = 0;
        gtk_window_get_size(window.gtk, &width, &height);
        return size_json(width, height, scale);
    }
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (key == "window:current_monitor") {
        // A widget that is not realized yet has no GdkWindow to look a monitor up by; the answer
        // is then null.
        GdkWindow* gdk = gtk_widget_get_window(widget);
        return gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : json(nullptr);
    }
    if (key == "window:primary_monitor") {
        // A display need not name a primary monitor (Wayland has no such notion), so the first one
        // stands in. With no monitors at all the pointer stays null and the page gets null.
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        if (primary == nullptr && gdk_display_get_n_monitors(display) > 0)
            primary = gdk_display_get_monitor(display, 0);
        return monitor_json(primary);
    }
    if (key == "window:available_monitors") {
        json all = json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        return all;
    }
    if (key == "window:monitor_from_point") {
        // The order matters: contains must have found the key before the const operator[] reads
        // it, since that operator must not be used for a missing key.
        if (!args.is_object() || !args.contains("x") || !args.contains("y") || !args["x"].is_number() ||
            !args["y"].is_number()) {
            return std::unexpected(errors::shell_refused("the arguments `x` and `y` must be numbers"));
        }
        // The reverse of position_json: the page sends physical pixels and GDK wants application
        // ones. The cast drops the fraction, so x = 2561 at scale 2 gives 1280.5 and then 1280.
        const int x = static_cast<int>(args["x"].get<double>() / scale);
        const int y = static_cast<int>(args["y"].get<double>() / scale);
        return monitor_json(gdk_display_get_monitor_at_point(display, x, y));
    }
    if (key == "window:cursor_position") {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        return position_json(x, y, scale);
    }
    if (key == "window:activity_name" || key == "window:scene_identifier") return nullptr;
    // Fullscreen, minimized, maximized and above are read from the flags kept in Window, not asked
    // of GTK, so whatever changes those states must keep the flags in step.
    if (key == "window:is_fullscreen") return window.fullscreen;
    if (key == "window:is_minimized") return window.minimized;
    if (key == "window:is_maximized") return window.maximized;
    if (key == "window:is_focused") return gtk_window_is_active(window.gtk) == TRUE;
    if (key == "window:is_decorated") return gtk_window_get_decorated(window.gtk) == TRUE;
    // GTK has one resizable property and no separate one for maximizing, so both questions get the
    // same answer.
    if (key == "window:is_resizable" || key == "window:is_maximizable")
        return gtk_window_get_resizable(window.gtk) == TRUE;
    if (key == "window:is_minimizable") return true;
    if (key == "window:is_closable") return gtk_window_get_deletable(window.gtk) == TRUE;
    if (key == "window:is_visible") return gtk_widget_get_visible(widget) == TRUE;
    if (key == "window:is_enabled") return gtk_widget_get_sensitive(widget) == TRUE;
    if (key == "window:is_always_on_top") return window.above;

    // windows: actions
    if (key == "window:minimize") {
        gtk_window_iconify(window.gtk);
        return nullptr;
    }
    if (key == "window:toggle_maximize" || key == "window:internal_toggle_maximize") {
        // The internal form leaves a window that cannot be resized as it is, while the plain form
        // toggles it regardless. Both answer null, so the page cannot tell whether anything
        // happened.
        if (key == "window:toggle_maximize" || gtk_window_get_resizable(window.gtk)) toggle_maximize(window);
        return nullptr;
    }
    if (key == "window:start_dragging") {
        start_dragging(window);
        return nullptr;
    }
    if (key == "window:close") {
        // The window is destroyed here only when request_close returns false; on true it is left
        // standing. `window:destroy` skips that question. Neither branch touches `window` after
        // destroy_window.
        if (!request_close(window)) destroy_window(window);
        return nullptr;
    }
    if (key == "window:destroy") {
        destroy_window(window);
        return nullptr;
    }
    // Reached only by keys that passed the capability check, so a page without the grant sees the
    // capability's refusal instead of this text.
    return std::unexpected(errors::shell_refused(builtin_unavailable_text(key)));
}

}  // namespace tarnwick::shell::webkit
