// The pieces of the page protocol (docs/ipc-protocol.md) that the desktop shell writes, kept free of
// GTK so they can be checked on their own: the origin the pages live at, the event-stream frames, the
// page URL of a window, and the file list of a drop.
#pragma once

#include "shell/builtins.h"
#include "shell/frames.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::shell::webkit {

// The custom scheme and the one origin every page is served from. It never changes between versions:
// the web view's local storage is kept per origin.
inline constexpr std::string_view kScheme = "tarnwick";
inline constexpr std::string_view kOrigin = "tarnwick://localhost";

// Window events the shell itself sends to a page (on that window's stream).
inline constexpr std::string_view kDragEnterEvent = "tarnwick://drag-enter";
inline constexpr std::string_view kDragOverEvent = "tarnwick://drag-over";
inline constexpr std::string_view kDragDropEvent = "tarnwick://drag-drop";
inline constexpr std::string_view kDragLeaveEvent = "tarnwick://drag-leave";
inline constexpr std::string_view kResizeEvent = "tarnwick://resize";
using shell::kCloseRequestedEvent;

// The page URL of a window: the page path (e.g. "index.html?window=opened") at our origin, with the
// window's label added to the query so the page knows which window it is.
std::string page_url(std::string_view page, std::string_view label);

// The value of a query parameter of a URL, as it is written (not decoded); empty when it has none.
std::string query_value(std::string_view url, std::string_view name);

// Whether a URL is a page of our own origin.
bool is_local_page(std::string_view url);

// Window labels and event names: the rules every shell shares.
using shell::is_event_name;
using shell::is_window_label;

// Event-stream frames: the shared ones of both back ends.
using shell::channel_end_frame;
using shell::channel_message_frame;
using shell::event_frame;
using shell::keep_alive_frame;
using shell::ready_frame;
using shell::stream_form;
using shell::StreamForm;

// The local files of a text/uri-list (lines of file:// URIs; comments and other schemes skipped).
std::vector<std::filesystem::path> paths_of_uri_list(std::string_view uri_list);

// The payload of a drag event: {"paths": [...], "position": {"x", "y"}}; without paths for drag-over.
std::string drag_payload(const std::vector<std::filesystem::path>* paths, double x, double y);

}  // namespace tarnwick::shell::webkit
