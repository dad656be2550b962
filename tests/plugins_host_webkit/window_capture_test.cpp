// A plugin's window capture under the desktop shell: the web view of a real window on a private X
// display gives a PNG picture through the capture service the plugin host waits on.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "plugins/host_functions.h"
#include "shell/webkit/desktop.h"
#include "shell/webkit/webkit_shell.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

// The failure's text, every failure a shell refusal; "a picture" for an answer.
std::string failure_of(const Result<std::string>& answer) {
    if (answer) return "a picture";
    EXPECT_EQ(answer.error().kind(), ErrorKind::shell_refused) << answer.error().message();
    return answer.error().message();
}

TEST(PluginWindowCapture, TheDesktopWindowGivesAPngPicture) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    // GTK keeps the display the shell opens for the rest of this process. Close it while its X
    // server still runs (after the shell, before the server): a later test's GTK here would
    // otherwise be handed a connection to a server that is gone, and GDK exits on it.
    struct CloseGtkDisplay {
        ~CloseGtkDisplay() {
            if (GdkDisplay* shown = gdk_display_get_default()) gdk_display_close(shown);
        }
    } close_gtk_display;
    TempDir dir;
    fs::create_directories(dir.path() / "home");
    ScopedEnv on_display("DISPLAY", display.display());
    // Without a bus of its own, GLib would start one for the display that outlives the test.
    ScopedEnv on_bus("DBUS_SESSION_BUS_ADDRESS", display.bus());
    ScopedEnv home("HOME", (dir.path() / "home").string());
    ScopedEnv backend("GDK_BACKEND", std::string("x11"));
    ScopedEnv no_bridge("NO_AT_BRIDGE", std::string("1"));
    ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv no_cache("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);

    shell::webkit::WebkitShell shell;
    const auto capture =
        plugins::waiting_window_capture([&shell](const std::string& label, plugins::CaptureReply reply) {
            shell.capture_window(label, std::move(reply));
        });
    Result<std::string> picture = std::unexpected(errors::shell_refused("not taken"));
    Result<std::string> unknown = std::unexpected(errors::shell_refused("not asked"));
    ignore_failure(picture, "a placeholder until the asker writes over it");
    ignore_failure(unknown, "a placeholder until the asker writes over it");
    std::jthread asker;
    shell.set_startup_hook([&] {
        asker = std::jthread([&] {
            unknown = capture("nope");
            // The first pictures may come before the window is shown; asked again until one comes.
            eventually([&] { return (picture = capture("main")).has_value(); });
            shell.exit(0);
        });
    });
    EXPECT_EQ(shell.run(), 0);
    asker = {};
    EXPECT_EQ(failure_of(unknown), "window closed");
    ASSERT_TRUE(picture) << picture.error().message();
    const fs::path file = dir.path() / "main.png";
    std::ofstream(file, std::ios::binary) << *picture;
    const auto described = platform::run_and_capture({.argv = {"file", "-b", file.string()}});
    ASSERT_TRUE(described);
    EXPECT_TRUE(described->out.starts_with("PNG image data")) << described->out;
}

}  // namespace
}  // namespace tarnwick::testing
