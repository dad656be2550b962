// What a frameless window does for itself: moving by the page's drag regions, resizing from its
// edges, and taking files dropped on it (their absolute paths and the drop point go to the page as
// window events instead of the web view opening them).
#include "shell/webkit/internal.h"
#include "shell/webkit/wire.h"

namespace tarnwick::shell::webkit {

namespace {

using nlohmann::json;

// How close to the window's edge a press resizes instead of reaching the page, in logical pixels.
constexpr double kResizeBorder = 5.0;
// GTK sends drag-leave right before drag-drop; a leave counts only if no drop follows this soon.
constexpr unsigned kLeaveDelayMs = 60;

// Marks elements whose press moves the window (and whose double-click maximizes it). Sent through a
// script message, not fetch, so the press reaches the window manager while the button is still down.
constexpr const char* kDragRegionScript = R"js((() => {
  const send = (op) => window.webkit.messageHandlers.tarnwick.postMessage(op);
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute("data-tarnwick-drag-region")) return;
    e.preventDefault();
    send(e.detail === 2 ? "internal_toggle_maximize" : "start_dragging");
  }, true);
})();)js";

// The window comes from the signal's data and the shell from the GTK window's object data, both
// set in attach_frame_behaviour. The operation then goes through run_builtin like a built-in the
// page calls, so the capability check applies to a drag too.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* window = static_cast<Window*>(data);
    auto* impl = static_cast<WebkitShell::Impl*>(g_object_get_data(G_OBJECT(window->gtk), "tarnwick-impl"));
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (impl == nullptr || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const std::string op = text != nullptr ? text : "";
    g_free(text);
    // Any script in the page can post to this handler, so only the two names the drag script sends
    // go further.
    if (op != "start_dragging" && op != "internal_toggle_maximize") return;
    app::run_guarded(
        [&] {
            ignore_failure(impl->run_builtin(*window, "window:" + op, json::object()),
                           "a window operation the page asked for by a drag has no one to answer");
        },
        kMainLoopTask);
}

// The edge under (x, y) of a widget of that size; -1 inside.
int edge_at(double x, double y, int width, int height) {
    // On an 800 by 600 widget, x below 5 is left and x from 795 is right. The point (3, 598) is
    // both left and bottom, which gives the south-west corner.
    const bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
    const bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
    // Corners go first: a point in one also passes the test of a single side, which would
    // otherwise win.
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return -1;
}

// East is the default branch, so callers must rule out -1 before asking for a name.
const char* cursor_name(int edge) {
    switch (edge) {
        case GDK_WINDOW_EDGE_NORTH_WEST:
            return "nw-resize";
        case GDK_WINDOW_EDGE_NORTH_EAST:
            return "ne-resize";
        case GDK_WINDOW_EDGE_SOUTH_WEST:
            return "sw-resize";
        case GDK_WINDOW_EDGE_SOUTH_EAST:
            return "se-resize";
        case GDK_WINDOW_EDGE_NORTH:
            return "n-resize";
        case GDK_WINDOW_EDGE_SOUTH:
            return "s-resize";
        case GDK_WINDOW_EDGE_WEST:
            return "w-resize";
        default:
            return "e-resize";
    }
}

// A decorated window has borders of its own to resize by, and a maximized or fullscreen one has no
// free edge to pull.
bool resizable_by_edges(const Window& window) {
    return gtk_window_get_resizable(window.gtk) && !gtk_window_get_decorated(window.gtk) &&
           !window.maximized && !window.fullscreen;
}

// The size is that of the widget which got the event, the web view, so the border lies within the
// page's own area.
int edge_of_event(GtkWidget* widget, const Window& window, double x, double y) {
    if (!resizable_by_edges(window)) return -1;
    return edge_at(x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
}

// Only a single press of the primary button counts. GDK reports a double-click as a further event
// of another type, which is left to the page.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
    Window* window = window_of_widget(widget);
    if (window == nullptr || event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
    const int edge = edge_of_event(widget, *window, event->x, event->y);
    // Zero is a real edge, the north-west corner, so the test is for a negative value.
    if (edge < 0) return FALSE;
    // The resize takes root coordinates and the press's own time, by which the window manager ties
    // it to the button still held down.
    gtk_window_begin_resize_drag(window->gtk, static_cast<GdkWindowEdge>(edge),
                                 static_cast<int>(event->button), static_cast<int>(event->x_root),
                                 static_cast<int>(event->y_root), event->time);
    return TRUE;
}

// The last edge is kept in hover_edge, so the cursor is touched only when the pointer crosses from
// one zone to another.
gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
    Window* window = window_of_widget(widget);
    if (window == nullptr) return FALSE;
    const int edge = edge_of_event(widget, *window, event->x, event->y);
    if (edge != window->hover_edge) {
        window->hover_edge = edge;
        GdkWindow* gdk = gtk_widget_get_window(widget);
        if (gdk != nullptr) {
            GdkCursor* cursor =
                edge < 0 ? nullptr
                         : gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge));
            // A null cursor takes the resize shape away again. GDK keeps its own reference to a
            // cursor it is given, so ours is released right after.
            gdk_window_set_cursor(gdk, cursor);
            if (cursor != nullptr) g_object_unref(cursor);
        }
    }
    // On the border the pointer belongs to the window, not to the page.
    return edge >= 0 ? TRUE : FALSE;
}

// ---- file drops ----

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// The list belongs to the drag context and must not be freed here.
bool carries_files(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    }
    return false;
}

// One per web view, owned by the view's object data. The position is kept here because the paths
// arrive in a later signal, and `requested` stays true from asking for them until reset_drag.
struct DropState {
    WebkitShell::Impl* impl;
    Window* window;
    double x = 0, y = 0;
    bool requested = false;
};

DropState* drop_state(GtkWidget* widget) {
    return static_cast<DropState*>(g_object_get_data(G_OBJECT(widget), "tarnwick-drop"));
}

// Without this the next drag would find `requested` still set and never ask for its own paths.
void reset_drag(Window& window, DropState& state) {
    window.drag_paths.clear();
    window.drag_entered = false;
    window.dropping = false;
    state.requested = false;
}

// The payload is built from drag_paths before the reset empties them.
void emit_drop(DropState& state) {
    Window& window = *state.window;
    ignore_failure(state.impl->emit_event(window.label, kDragDropEvent,
                                          drag_payload(&window.drag_paths, state.x, state.y)),
                   "a window closing already takes no more events");
    reset_drag(window, state);
}

// A pending "left" notice is dropped: the pointer is back over the window.
void cancel_leave_timer(Window& window) {
    // Zero means no timer is pending. The callback zeroes the id itself when it fires, so an id
    // removed here is still live.
    if (window.leave_timer == 0) return;
    g_source_remove(window.leave_timer);
    window.leave_timer = 0;
}

// The first motion asks for the paths, and the page hears of the drag once they arrive. Motions
// before that send nothing; those after it send the position alone.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer) {
    DropState* state = drop_state(widget);
    if (state == nullptr || !carries_files(context)) return FALSE;  // the page's own drag and drop
    Window& window = *state->window;
    cancel_leave_timer(window);
    state->x = x;
    state->y = y;
    if (!state->requested) {
        // Set before asking, since on_drag_data_received ignores data that was not requested.
        state->requested = true;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else if (window.drag_entered) {
        ignore_failure(state->impl->emit_event(window.label, kDragOverEvent, drag_payload(nullptr, x, y)),
                       "a window closing already takes no more events");
    }
    // Returning TRUE makes this handler answerable for the status: the source learns here that a
    // copy would be accepted.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

// Serves both requests: the one made while hovering, which leads to the enter event, and the one
// made by a drop that came before any paths.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* data,
                           guint, guint time, gpointer) {
    DropState* state = drop_state(widget);
    if (state == nullptr || !state->requested || gtk_selection_data_get_target(data) != uri_list_atom())
        return;
    // Keeps the web view's own handler from taking the same data.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    Window& window = *state->window;
    const guchar* bytes = gtk_selection_data_get_data(data);
    const int length = gtk_selection_data_get_length(data);
    // A failed transfer has no bytes or a length of -1 and becomes an empty list, so a waiting
    // drop is still finished.
    window.drag_paths = bytes != nullptr && length > 0
                            ? paths_of_uri_list(std::string_view(reinterpret_cast<const char*>(bytes),
                                                                 static_cast<std::size_t>(length)))
                            : std::vector<std::filesystem::path>{};
    // The drop was waiting for these paths. It is reported at once, with no enter event before it.
    if (window.dropping) {
        emit_drop(*state);
        // Success, without asking the source to delete: the files are copied from, not moved.
        gtk_drag_finish(context, TRUE, FALSE, time);
        return;
    }
    if (!window.drag_entered) {
        window.drag_entered = true;
        ignore_failure(state->impl->emit_event(window.label, kDragEnterEvent,
                                               drag_payload(&window.drag_paths, state->x, state->y)),
                       "a window closing already takes no more events");
    }
}

gboolean on_drag_leave_later(gpointer data) {
    auto* state = static_cast<DropState*>(data);
    Window& window = *state->window;
    // Returning G_SOURCE_REMOVE ends this timer, so its id is forgotten first.
    window.leave_timer = 0;
    if (!window.dropping) {
        // The page hears of a leave only if it heard of the enter. The reset happens either way,
        // and paths arriving after it are ignored.
        if (window.drag_entered)
            ignore_failure(state->impl->emit_event(window.label, kDragLeaveEvent, "null"),
                           "a window closing already takes no more events");
        reset_drag(window, *state);
    }
    return G_SOURCE_REMOVE;
}

// A leave followed by a drop 2 ms later has its timer cancelled and the paths kept. With no drop
// or motion, the page is told after 60 ms.
void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    DropState* state = drop_state(widget);
    if (state == nullptr || !carries_files(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    Window& window = *state->window;
    if (window.leave_timer == 0)
        window.leave_timer = g_timeout_add(kLeaveDelayMs, &on_drag_leave_later, state);
}

// With the paths in hand the drop is reported and finished here. Otherwise `dropping` stays set
// and on_drag_data_received does both when they arrive.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer) {
    DropState* state = drop_state(widget);
    if (state == nullptr || !carries_files(context)) return FALSE;
    Window& window = *state->window;
    cancel_leave_timer(window);
    state->x = x;
    state->y = y;
    window.dropping = true;
    if (window.drag_entered) {
        emit_drop(*state);
        gtk_drag_finish(context, TRUE, FALSE, time);
    } else {
        state->requested = true;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    }
    return TRUE;
}

}  // namespace

// Needs the GTK window and the web view already made. The handlers keep the address of `window`,
// so it must stay in place while they are connected.
void WebkitShell::Impl::attach_frame_behaviour(Window& window, WebKitUserContentManager* content) {
    g_object_set_data(G_OBJECT(window.gtk), "tarnwick-impl", this);
    // Injected at document start, so its listener is there before the page's own scripts run.
    WebKitUserScript* script =
        webkit_user_script_new(kDragRegionScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // This name must match both the signal's detail below and the handler the script posts to.
    webkit_user_content_manager_register_script_message_handler(content, "tarnwick");
    g_signal_connect(content, "script-message-received::tarnwick", G_CALLBACK(on_script_message), &window);

    GtkWidget* view = GTK_WIDGET(window.view);
    // GDK delivers only the events a widget's mask asks for.
    gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);

    // The main window's setting decides for each window passed here. When it is off, the drag
    // signals are left to the web view.
    if (context->main_window().drag_drop_enabled) {
        auto* state = new DropState{this, &window};
        // The state is freed when the view drops its object data.
        g_object_set_data_full(G_OBJECT(view), "tarnwick-drop", state,
                               [](gpointer data) { delete static_cast<DropState*>(data); });
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
        g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
        g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    }
}

// The page's message carries no position or event, so the pointer is asked where it is now. Button
// 1 is GDK's number for the primary button, which the script sees as 0.
void WebkitShell::Impl::start_dragging(Window& window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.gtk));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window.gtk, 1, x, y, GDK_CURRENT_TIME);
}

// GTK only passes the wish to the window manager, so the flag is not changed here.
void WebkitShell::Impl::toggle_maximize(Window& window) {
    if (window.maximized) {
        gtk_window_unmaximize(window.gtk);
    } else {
        gtk_window_maximize(window.gtk);
    }
}

}  // namespace tarnwick::shell::webkit
