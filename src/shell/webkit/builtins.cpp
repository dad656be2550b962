// The shell's built-in operations that pages reach through invoke ("window:minimize", ...). Each call
// passes the capability table first; a granted operation this shell has no use for answers that it is
// not available.
#include <cstdlib>

#include "core/utf8.h"
#include "shell/webkit/internal.h"
#include "shell/webkit/wire.h"

namespace tarnwick::shell::webkit {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using Answer = std::expected<json, std::string>;

std::expected<std::string, std::string> string_arg(const json& args, std::string_view key) {
    if (!args.is_object()) return std::unexpected(std::string("the arguments are not an object"));
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return std::unexpected("the argument `" + std::string(key) + "` must be a string");
    return it->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> strings_arg(const json& args, std::string_view key) {
    if (!args.is_object()) return std::unexpected(std::string("the arguments are not an object"));
    auto it = args.find(key);
    if (it == args.end() || !it->is_array())
        return std::unexpected("the argument `" + std::string(key) + "` must be a list of strings");
    std::vector<std::string> out;
    for (const json& item : *it) {
        if (!item.is_string())
            return std::unexpected("the argument `" + std::string(key) + "` must be a list of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string path_text(const fs::path& path) { return app::to_valid_utf8(path.native()); }

json size_json(int width, int height, int scale) {
    return {{"width", width * scale}, {"height", height * scale}};
}

json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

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

std::optional<fs::path> xdg_env(const char* name) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] == '/') return fs::path(value);
    return std::nullopt;
}

fs::path home_dir() {
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] != '\0' ? fs::path(home) : fs::path(g_get_home_dir());
}

std::optional<fs::path> special_dir(GUserDirectory which) {
    const char* dir = g_get_user_special_dir(which);
    if (dir == nullptr) return std::nullopt;
    return fs::path(dir);
}

// A well-known folder by name; nothing for a name this shell does not know or a folder it has none of.
std::optional<fs::path> base_directory(std::string_view name, const std::string& identifier,
                                       const std::optional<fs::path>& resources) {
    const fs::path home = home_dir();
    const fs::path data = xdg_env("XDG_DATA_HOME").value_or(home / ".local/share");
    const fs::path config = xdg_env("XDG_CONFIG_HOME").value_or(home / ".config");
    const fs::path cache = xdg_env("XDG_CACHE_HOME").value_or(home / ".cache");
    if (name == "home") return home;
    if (name == "data" || name == "localData") return data;
    if (name == "config") return config;
    if (name == "cache") return cache;
    if (name == "appData" || name == "appLocalData") return data / identifier;
    if (name == "appConfig") return config / identifier;
    if (name == "appCache") return cache / identifier;
    if (name == "temp") return fs::path(g_get_tmp_dir());
    if (name == "runtime") return xdg_env("XDG_RUNTIME_DIR");
    if (name == "resource") return resources;
    if (name == "desktop") return special_dir(G_USER_DIRECTORY_DESKTOP);
    if (name == "document") return special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (name == "download") return special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (name == "picture") return special_dir(G_USER_DIRECTORY_PICTURES);
    if (name == "audio") return special_dir(G_USER_DIRECTORY_MUSIC);
    if (name == "video") return special_dir(G_USER_DIRECTORY_VIDEOS);
    return std::nullopt;
}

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

Status WebkitShell::Impl::check_capability(Window& window, std::string_view key) {
    const char* page = window.view != nullptr ? webkit_web_view_get_uri(window.view) : nullptr;
    const auto origin = page != nullptr && is_local_page(page) ? app::context::PageOrigin::local
                                                               : app::context::PageOrigin::remote;
    return context->capabilities.check(key, window.label, origin);
}

bool WebkitShell::Impl::request_close(Window& window) {
    auto it = window.shell_listeners.find(kCloseRequestedEvent);
    if (it == window.shell_listeners.end() || it->second <= 0) return false;
    (void)emit_event(window.label, kCloseRequestedEvent, "null");
    return true;
}

Answer WebkitShell::Impl::run_builtin(Window& window, std::string_view key, const json& args) {
    if (auto allowed = check_capability(window, key); !allowed) return std::unexpected(allowed.error());
    GtkWidget* widget = GTK_WIDGET(window.gtk);
    const int scale = gtk_widget_get_scale_factor(widget);
    const std::string& identifier = context->package.identifier;

    // application
    if (key == "app:name") return context->package.product_name;
    if (key == "app:identifier") return identifier;
    if (key == "app:version") return to_string(context->package.version);
    if (key == "app:shell_version") {
        return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
               "." + std::to_string(webkit_get_micro_version());
    }
    if (key == "app:bundle_type") return nullptr;
    if (key == "app:register_listener" || key == "app:remove_listener") return nullptr;
    if (key == "app:supports_multiple_windows") return true;

    // events
    if (key == "event:emit" || key == "event:emit_to") {
        auto name = string_arg(args, "event");
        if (!name) return std::unexpected(name.error());
        if (!valid_event_name(*name)) return std::unexpected("'" + *name + "' is not an event name");
        std::optional<std::string> target;
        if (key == "event:emit_to") {
            auto label = string_arg(args, "target");
            if (!label) return std::unexpected(label.error());
            target = std::move(*label);
        }
        auto payload = args.find("payload");
        const std::string payload_text = payload != args.end() ? to_wire(*payload) : "null";
        if (auto sent = emit_event(target, *name, payload_text); !sent) return std::unexpected(sent.error());
        return nullptr;
    }
    if (key == "event:listen" || key == "event:unlisten") {
        auto name = string_arg(args, "event");
        if (!name) return std::unexpected(name.error());
        int& count = window.shell_listeners[*name];
        count = key == "event:listen" ? count + 1 : std::max(0, count - 1);
        return nullptr;
    }

    // paths
    if (key == "path:resolve_directory") {
        auto name = string_arg(args, "directory");
        if (!name) return std::unexpected(name.error());
        auto dir = base_directory(*name, identifier, self->resource_dir());
        if (!dir) return std::unexpected("there is no folder '" + *name + "' here");
        return path_text(*dir);
    }
    if (key == "path:join" || key == "path:resolve") {
        auto parts = strings_arg(args, "paths");
        if (!parts) return std::unexpected(parts.error());
        fs::path joined = key == "path:resolve" ? fs::current_path() : fs::path();
        for (const auto& part : *parts) joined /= part;
        return path_text(key == "path:resolve" ? joined.lexically_normal() : joined);
    }
    if (key == "path:normalize" || key == "path:dirname" || key == "path:extname" || key == "path:basename" ||
        key == "path:is_absolute") {
        auto text = string_arg(args, "path");
        if (!text) return std::unexpected(text.error());
        const fs::path path(*text);
        if (key == "path:normalize") return path_text(path.lexically_normal());
        if (key == "path:dirname") return path_text(path.parent_path());
        if (key == "path:is_absolute") return path.is_absolute();
        if (key == "path:extname") {
            if (!path.has_extension()) return std::unexpected("'" + *text + "' has no extension");
            return path_text(path.extension()).substr(1);
        }
        return path_text(path.filename());
    }

    // resources: this shell hands the page none
    if (key == "resources:close") return nullptr;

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
        GdkWindow* gdk = gtk_widget_get_window(widget);
        return gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : json(nullptr);
    }
    if (key == "window:primary_monitor") {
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
        if (!args.is_object() || !args.contains("x") || !args.contains("y") || !args["x"].is_number() ||
            !args["y"].is_number()) {
            return std::unexpected(std::string("the arguments `x` and `y` must be numbers"));
        }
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
    if (key == "window:is_fullscreen") return window.fullscreen;
    if (key == "window:is_minimized") return window.minimized;
    if (key == "window:is_maximized") return window.maximized;
    if (key == "window:is_focused") return gtk_window_is_active(window.gtk) == TRUE;
    if (key == "window:is_decorated") return gtk_window_get_decorated(window.gtk) == TRUE;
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
        if (key == "window:toggle_maximize" || gtk_window_get_resizable(window.gtk)) toggle_maximize(window);
        return nullptr;
    }
    if (key == "window:start_dragging") {
        start_dragging(window);
        return nullptr;
    }
    if (key == "window:close") {
        if (!request_close(window)) destroy_window(window);
        return nullptr;
    }
    if (key == "window:destroy") {
        destroy_window(window);
        return nullptr;
    }
    return std::unexpected("`" + std::string(key) + "` is not available in this window shell");
}

}  // namespace tarnwick::shell::webkit
