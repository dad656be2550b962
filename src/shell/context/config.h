// The application context the window shell starts with: who the program is, the one window declared
// at start, how that window and its web view behave, where the pages come from, the icons, the
// security switches and the capability table. Built once before the event loop; never changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/context/asset_table.h"
#include "shell/context/capabilities.h"

namespace tarnwick::app::context {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    bool operator==(const SemanticVersion&) const = default;
};
// "0.2.1" → {0, 2, 1}; nothing for any other form.
std::optional<SemanticVersion> parse_version(std::string_view text);
std::string to_string(const SemanticVersion& version);

struct PackageInfo {
    std::string product_name;
    std::string identifier;  // reverse-domain; keys the per-user data of the program
    SemanticVersion version;
    std::string description;
    std::vector<std::string> authors;
    std::string package_name;
};

struct WindowConfig {
    std::string label;
    bool create_at_start = true;
    std::string url;  // the embedded page, e.g. "index.html"
    bool use_https_scheme = false;
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    bool prevent_overflow = false;
    bool resizable = true;
    bool maximizable = true, minimizable = true, closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false, always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;  // the shell takes files dropped on the window
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool incognito = false;
    std::optional<bool> devtools;  // the shell's default when unset
    bool javascript_enabled = true;
    bool autofill_enabled = true;
    std::string additional_browser_args;
};

struct SecurityConfig {
    // The policy the pages carry is the asset layer's (content_security_policy in assets.h).
    bool asset_protocol_enabled = false;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    // The page calls the shell directly, with no isolation frame between.
    bool isolation_frame = false;
    std::vector<std::string> capabilities;  // none declared here: all come from the grant table
};

struct AppConfig {
    std::string product_name;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    bool tray_icon = false;
    bool with_global_shell_api = false;
    bool gtk_application_id = false;
    std::string dev_url;        // the development page server
    bool development = false;   // pages from `dev_url` instead of the embedded front end
    std::string frontend_dist;  // the built front end, relative to the configuration's folder
    std::vector<std::string> bundle_icons;
};

// A square RGBA image, row by row.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    Capabilities capabilities;
    Icon window_icon;
    const AssetTable* assets = nullptr;

    const WindowConfig& main_window() const { return config.windows.front(); }
};

// Builds the context around the embedded asset table. Every value is a constant.
std::shared_ptr<const AppContext> build_app_context(const AssetTable& assets);

// The 32 × 32 window icon: a dark rounded square, a teal chevron, three light bars.
Icon window_icon();

}  // namespace tarnwick::app::context
