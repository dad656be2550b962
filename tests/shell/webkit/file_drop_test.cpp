// Files dragged from another program onto the desktop window reach the page as window events with
// their absolute paths and the drop point. The drag source is a GTK window of this test on the same
// private display; xdotool moves the pointer.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include <nlohmann/json.hpp>

#include "shell/webkit/desktop.h"
#include "support/temp_home.h"

namespace tarnwick::testing {
namespace {

using nlohmann::json;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer uris) {
    const auto* text = static_cast<const std::string*>(uris);
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                           reinterpret_cast<const guchar*>(text->data()), static_cast<gint>(text->size()));
}

TEST(FileDrop, DroppedFilesReachThePageWithTheirPathsAndTheDropPoint) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    TempDir dir;
    const fs::path dropped = dir.path() / "dropped file ñ.txt";
    std::ofstream(dropped) << "x";
    fs::create_directories(dir.path() / "home");

    const fs::path script = dir.path() / "drop.js";
    std::ofstream(script) << R"js(
const events = await fetch('/__ipc/events');
const reader = events.body.getReader();
const decoder = new TextDecoder();
let stream = '';
let over = false;
const drags = () => stream.split('\n').filter((line) => line.startsWith('data: {"event":"tarnwick://drag'))
  .map((line) => JSON.parse(line.slice(6)));
console.log('listening');
while (!stream.includes('tarnwick://drag-drop')) {
  stream += decoder.decode((await reader.read()).value);
  if (!over && drags().some((e) => e.event === 'tarnwick://drag-over' &&
      e.payload.position.x === 600 && e.payload.position.y === 400)) {
    over = true;
    console.log('over the drop point');
  }
}
return drags();
)js";
    Running program({.argv = {kProgram, "--e2e-hooks", "--e2e-script", script.string()},
                     .env = display.env(dir.path() / "home", dir.path() / "quorrel")});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.err().line_starting("CONSOLE LOG listening", 90s)) << program.err().text();

    // The drag source: a small window right of the workbench's 1100 pixels.
    ScopedEnv on_display("DISPLAY", display.display());
    ScopedEnv on_bus("DBUS_SESSION_BUS_ADDRESS", display.bus());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    const std::string uris =
        "file://" + std::string(g_uri_escape_string(dropped.c_str(), "/", TRUE)) + "\r\n";
    GtkWidget* source_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(source_window), 1150, 50);
    gtk_window_set_default_size(GTK_WINDOW(source_window), 100, 100);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source_window), box);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), const_cast<std::string*>(&uris));
    // What the source's own loop has seen, for the pointer's thread to wait on.
    std::atomic<bool> mapped = false, began = false;
    g_signal_connect(source_window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer flag) {
                         static_cast<std::atomic<bool>*>(flag)->store(true);
                         return FALSE;
                     }),
                     &mapped);
    g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer flag) {
                         static_cast<std::atomic<bool>*>(flag)->store(true);
                     }),
                     &began);
    gtk_widget_show_all(source_window);

    std::atomic<bool> moved = false;
    bool over = false;
    std::thread pointer([&] {
        const auto xdotool = [&](std::vector<std::string> step) {
            step.insert(step.begin(), "xdotool");
            display.tool(step);
        };
        EXPECT_TRUE(eventually([&] { return mapped.load(); }));
        xdotool({"mousemove", "1200", "100"});
        xdotool({"mousedown", "1"});
        // Moved past the drag threshold, back and forth, until the source has begun the drag.
        int nudges = 0;
        EXPECT_TRUE(eventually([&] {
            xdotool({"mousemove", ++nudges % 2 ? "1190" : "1188", "110"});
            return began.load();
        }));
        xdotool({"mousemove", "900", "300"});
        xdotool({"mousemove", "610", "410"});
        // The drop carries the last position the source passed on, and a source still waiting for
        // the window's answer to the one before drops a motion: on a loaded machine the final one
        // is made again until the page has heard it, and only then does the button go up (the
        // source's loop is pumped by this test below).
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!over && std::chrono::steady_clock::now() < deadline) {
            xdotool({"mousemove", "601", "401"});
            xdotool({"mousemove", "600", "400"});
            over = program.err().line_starting("CONSOLE LOG over the drop point", 3s).has_value();
        }
        xdotool({"mouseup", "1"});
        moved = true;
    });
    // The source's GTK loop runs on this thread while the pointer moves.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!moved && std::chrono::steady_clock::now() < until) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        std::this_thread::sleep_for(5ms);
    }
    pointer.join();
    EXPECT_TRUE(over) << program.err().text();
    std::optional<std::string> line;
    for (int i = 0; i < 600 && !line; ++i) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        line = program.out().line_starting("tarnwick-e2e-result: ", 50ms);
    }
    gtk_widget_destroy(source_window);
    // Before this test's X server ends: GTK would hand its connection to a later test here.
    gdk_display_close(gdk_display_get_default());
    ASSERT_TRUE(line) << program.err().text();

    const json events = json::parse(*line);
    ASSERT_GE(events.size(), 2u) << events.dump();
    EXPECT_EQ(events.front()["event"], "tarnwick://drag-enter");
    EXPECT_EQ(events.front()["payload"]["paths"], json({dropped.string()}));
    const json& drop = events.back();
    EXPECT_EQ(drop["event"], "tarnwick://drag-drop");
    EXPECT_EQ(drop["target"], "main");
    EXPECT_EQ(drop["payload"],
              json({{"paths", {dropped.string()}}, {"position", {{"x", 600.0}, {"y", 400.0}}}}));
    for (const json& event : events) EXPECT_NE(event["event"], "tarnwick://drag-leave") << events.dump();
    auto status = program.terminate();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace tarnwick::testing
