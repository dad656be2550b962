/*
 * Assembles the read-only application context: configuration, package details, grants, window icon
 * and a pointer to the asset table. build_app_context draws the parts together, taking the window
 * settings from a helper and the grants from the capability table. The icon is not loaded from a
 * file but computed pixel by pixel from simple shapes. Version text is parsed strictly into three
 * numbers.
 */
#include "shell/context/config.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "shell/context/dev_pages.h"

namespace tarnwick::app::context {

namespace {

// The program package's version, from the build.
constexpr std::string_view kVersion = TARNWICK_VERSION;

WindowConfig main_window_config() {
    WindowConfig w;
    // This label is what the grant patterns are matched against; under a name that fits none of
    // them, the window's pages would lose the shell's built-in operations.
    w.label = "main";
    w.create_at_start = true;
    w.url = "index.html";
    w.use_https_scheme = false;
    w.title = "tarnwick";
    w.width = 1100.0;
    w.height = 720.0;
    w.center = false;
    w.prevent_overflow = false;
    w.resizable = true;
    w.fullscreen = false;
    w.maximized = false;
    w.visible = true;
    w.focus = true;
    w.focusable = true;
    w.decorations = false;  // the front end draws its own title bar
    w.shadow = true;
    w.transparent = false;
    w.drag_drop_enabled = true;
    w.zoom_hotkeys_enabled = false;
    w.browser_extensions_enabled = false;
    w.incognito = false;
    w.javascript_enabled = true;
    w.autofill_enabled = true;
    w.additional_browser_args =
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --max-active-webgl-contexts=32";
    return w;
}

struct Rgba {
    std::uint8_t r, g, b, a;
};

constexpr Rgba kSquare{0x0E, 0x11, 0x14, 0xFF};
constexpr Rgba kChevron{0x3F, 0xCF, 0xC6, 0xFF};
constexpr Rgba kBar{0xED, 0xF1, 0xF3, 0xFF};

// Distance from p to the segment a–b.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    // The end points must differ, since the squared length is the divisor in the next step.
    const double dx = bx - ax, dy = by - ay;
    double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    // Limits the nearest point to the segment, which gives strokes round ends. For the segment
    // from (7.5, 10) to (13, 16) and the point (13, 20), t is 90.25 / 66.25, about 1.36; clamped
    // to 1, it gives a distance of 4 from the end point.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Measures the distance to an inner square set in by the radius, so corners turn into arcs while
// the sides stay straight. At size 32 and radius 6, (0.5, 0.5) lies about 7.8 from (6, 6) and is
// outside, but (0.5, 16) lies 5.5 away and is inside. The radius must not exceed half the size, or
// the clamp bounds would cross.
bool inside_rounded_square(double x, double y, double size, double radius) {
    const double cx = std::clamp(x, radius, size - radius);
    const double cy = std::clamp(y, radius, size - radius);
    return std::hypot(x - cx, y - cy) <= radius;
}

}  // namespace

// Accepts exactly three dot-separated decimal numbers, without a prefix, suffix or pre-release
// tag.
std::optional<SemanticVersion> parse_version(std::string_view text) {
    SemanticVersion v;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at == end || *at != '.') return std::nullopt;
            ++at;
        }
        // Refuses leading zeros, so 01.2.3 fails while 0.1.0 passes. A zero may be followed by a
        // dot or the end of the text and nothing else.
        if (at == end || (*at == '0' && at + 1 != end && at[1] != '.')) return std::nullopt;
        // For an unsigned target from_chars takes neither sign nor leading blanks, and a number
        // too large for 64 bits sets ec and fails the parse.
        auto [next, ec] = std::from_chars(at, end, *parts[i]);
        if (ec != std::errc() || next == at) return std::nullopt;
        at = next;
    }
    if (at != end) return std::nullopt;
    return v;
}

std::string to_string(const SemanticVersion& version) {
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
}

Icon window_icon() {
    constexpr std::uint32_t kSize = 32;
    // Starts fully zero, so pixels that are skipped below stay transparent.
    Icon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
    for (std::uint32_t row = 0; row < kSize; ++row) {
        for (std::uint32_t col = 0; col < kSize; ++col) {
            // Samples the centre of each pixel. A pixel is wholly one colour, without blending at
            // the edges.
            const double x = col + 0.5, y = row + 0.5;
            if (!inside_rounded_square(x, y, kSize, 6.0)) continue;
            // Later shapes overwrite earlier ones, so the order is background, chevron, bars.
            Rgba c = kSquare;
            // The chevron: two strokes meeting at a point on the left half.
            if (segment_distance(x, y, 7.5, 10.0, 13.0, 16.0) <= 1.6 ||
                segment_distance(x, y, 13.0, 16.0, 7.5, 22.0) <= 1.6) {
                c = kChevron;
            }
            // Three bars on the right, each shorter than the one above.
            const struct { double top, right; } bars[] = {{10.0, 26.0}, {15.0, 23.5}, {20.0, 21.0}};
            for (const auto& bar : bars) {
                // The upper bounds are exclusive: the first bar covers rows 10 and 11 and columns
                // 16 to 25, whose centres run from 16.5 to 25.5.
                if (y >= bar.top && y < bar.top + 2.0 && x >= 16.0 && x < bar.right) c = kBar;
            }
            // Four bytes per pixel, row by row: row 10, column 16 starts at byte (320 + 16) * 4 =
            // 1344.
            std::uint8_t* px = &icon.rgba[(row * kSize + col) * 4];
            px[0] = c.r, px[1] = c.g, px[2] = c.b, px[3] = c.a;
        }
    }
    return icon;
}

// Keeps the address of the given table and not a copy, so the table must outlive the context and
// every shared pointer to it.
std::shared_ptr<const AppContext> build_app_context(const AssetTable& assets) {
    AppConfig config;
    config.product_name = "tarnwick";
    config.identifier = "com.quorrel.tarnwick";
    config.windows.push_back(main_window_config());
    config.security = SecurityConfig{};
    config.tray_icon = false;
    config.with_global_shell_api = false;
    config.gtk_application_id = false;
    config.dev_url = "http://localhost:1420/";
    config.development = kDevelopmentBuild;
    config.frontend_dist = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};

    // Must come before config is moved from below, as it copies the names out of it. A version
    // that does not parse falls back to a default SemanticVersion instead of stopping the start.
    PackageInfo package{
        .product_name = config.product_name,
        .identifier = config.identifier,
        .version = parse_version(kVersion).value_or(SemanticVersion{}),
        .description =
            "A lightweight desktop workbench for running multiple coding-agent threads in parallel.",
        .authors = {},
        .package_name = "tarnwick",
    };

    return std::make_shared<const AppContext>(AppContext{
        .config = std::move(config),
        .package = std::move(package),
        .capabilities = application_capabilities(),
        .window_icon = window_icon(),
        .assets = &assets,
    });
}

}  // namespace tarnwick::app::context
