/*
 * Pins down the values the program starts with: its identity, the declared main window, the
 * security settings and the icon drawn for the window. The context is built by build_app_context
 * from the embedded assets, and its fields are compared one by one. The icon is checked as raw
 * pixels from window_icon, and the version text through parse_version, with forms it must turn
 * down.
 */
#include "shell/context/config.h"

#include <gtest/gtest.h>

#include "shell/context/assets.h"

using namespace tarnwick::app::context;

namespace {

TEST(AppContext, IdentityAndTheDeclaredMainWindow) {
    auto context = build_app_context(embedded_assets());
    EXPECT_EQ(context->package.product_name, "tarnwick");
    EXPECT_EQ(context->package.identifier, "com.quorrel.tarnwick");
    EXPECT_EQ(context->package.version, (SemanticVersion{0, 2, 1}));
    EXPECT_EQ(to_string(context->package.version), "0.2.1");
    EXPECT_EQ(context->package.description,
              "A lightweight desktop workbench for running multiple coding-agent threads in parallel.");
    EXPECT_TRUE(context->package.authors.empty());
    // Compares addresses: the context points at the shared assets and holds no copy of them.
    EXPECT_EQ(context->assets, &embedded_assets());

    ASSERT_EQ(context->config.windows.size(), 1u);
    const WindowConfig& main = context->main_window();
    EXPECT_EQ(main.label, "main");
    EXPECT_TRUE(main.create_at_start);
    EXPECT_EQ(main.url, "index.html");
    EXPECT_FALSE(main.use_https_scheme);
    EXPECT_EQ(main.title, "tarnwick");
    EXPECT_EQ(main.width, 1100.0);
    EXPECT_EQ(main.height, 720.0);
    EXPECT_FALSE(main.min_width || main.max_width || main.x || main.y);
    EXPECT_FALSE(main.center);
    EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.shadow);
    EXPECT_TRUE(main.visible && main.focus);
    EXPECT_FALSE(main.maximized || main.fullscreen || main.transparent || main.always_on_top);
    EXPECT_TRUE(main.drag_drop_enabled);
    EXPECT_FALSE(main.zoom_hotkeys_enabled);
    EXPECT_FALSE(main.incognito);
    // Unset is a third state beside true and false, so the test asks for the presence of a value.
    EXPECT_FALSE(main.devtools.has_value());
    EXPECT_EQ(
        main.additional_browser_args,
        "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --max-active-webgl-contexts=32");

    EXPECT_FALSE(context->config.security.asset_protocol_enabled);
    EXPECT_FALSE(context->config.security.isolation_frame);
    // The configuration itself lists no capabilities; the 97 grants checked at the end sit in the
    // context, beside the configuration.
    EXPECT_TRUE(context->config.security.capabilities.empty());
    EXPECT_FALSE(context->config.tray_icon);
    EXPECT_FALSE(context->config.with_global_shell_api);
    EXPECT_EQ(context->config.dev_url, "http://localhost:1420/");
    EXPECT_EQ(context->config.bundle_icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                        "icons/icon.ico"}));
    EXPECT_EQ(context->capabilities.grants().size(), 97u);
}

TEST(AppContext, WindowIconIsA32PixelSquareInTheThreeColours) {
    const Icon icon = window_icon();
    ASSERT_EQ(icon.width, 32u);
    ASSERT_EQ(icon.height, 32u);
    // 32 rows of 32 pixels at four bytes each. The lambda below indexes without a check, so the
    // size must be asserted first.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    auto pixel = [&](int x, int y) {
        // Pixels lie row by row from the top: (16, 2) starts at byte (2 * 32 + 16) * 4 = 320.
        const std::uint8_t* p = &icon.rgba[(y * 32 + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(0, 0)[3], 0) << "rounded corner";
    EXPECT_EQ(pixel(16, 2), (std::array<int, 4>{0x0E, 0x11, 0x14, 0xFF}));
    // Gathers every distinct colour. Only the presence of the two exact colours is required, so
    // blended edge pixels do no harm.
    std::set<std::array<int, 4>> colours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) colours.insert(pixel(x, y));
    EXPECT_TRUE(colours.contains({0x3F, 0xCF, 0xC6, 0xFF})) << "the chevron";
    EXPECT_TRUE(colours.contains({0xED, 0xF1, 0xF3, 0xFF})) << "the bars";
    // The bars shrink from top to bottom, all on the right half; the chevron stays on the left.
    auto bar_length = [&](int y) {
        int n = 0;
        // Adds one for each pixel of exactly the bar colour; blended pixels at the ends of a bar
        // are not counted.
        for (int x = 0; x < 32; ++x) n += pixel(x, y) == std::array<int, 4>{0xED, 0xF1, 0xF3, 0xFF};
        return n;
    };
    EXPECT_GT(bar_length(10), bar_length(15));
    EXPECT_GT(bar_length(15), bar_length(20));
    EXPECT_GT(bar_length(20), 0);
    // Columns 0 to 15 belong to the chevron and 16 to 31 to the bars, in every row.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (pixel(x, y) == std::array<int, 4>{0x3F, 0xCF, 0xC6, 0xFF}) {
                EXPECT_LT(x, 16);
            }
            if (pixel(x, y) == std::array<int, 4>{0xED, 0xF1, 0xF3, 0xFF}) {
                EXPECT_GE(x, 16);
            }
        }
    }
}

TEST(AppContext, VersionText) {
    EXPECT_EQ(parse_version("0.2.1"), (SemanticVersion{0, 2, 1}));
    EXPECT_EQ(parse_version("10.20.30"), (SemanticVersion{10, 20, 30}));
    // Exactly three numbers are accepted: no leading zero as in "01.2.3", no hyphen with nothing
    // after it, and no space in front.
    for (std::string_view bad : {"", "0.2", "0.2.1.4", "01.2.3", "a.b.c", "0.2.1-", " 0.2.1"}) {
        EXPECT_FALSE(parse_version(bad)) << bad;
    }
}

}  // namespace
