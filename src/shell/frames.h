// The event stream's frames, shared by both window-shell back ends: each is one complete
// server-sent event ending in a blank line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::shell {

// The bounds of one event stream, the same in both back ends. A sender that waits for room (a
// terminal's output) waits while a stream holds `kStreamRoom`; a stream holding more than
// `kStreamCap`, or whose page has taken nothing for `kStallTimeout`, is dropped.
inline constexpr std::size_t kStreamRoom = 256 * 1024;
inline constexpr std::size_t kStreamCap = 16 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kStallTimeout{30000};

// One server-sent event; a data text with line breaks becomes several data lines.
std::string sse_frame(std::string_view event, std::string_view data);
std::string ready_frame();
std::string keep_alive_frame();
// {"event":NAME,"payload":P}, with "target":LABEL when it was sent to one window only; an empty
// `payload_json` means null.
std::string event_frame(std::string_view name, std::string_view payload_json,
                        std::optional<std::string_view> target = std::nullopt);
// {"id":ID,"index":N,"message":M}
std::string channel_message_frame(std::uint64_t id, std::uint64_t index, std::string_view message_json);
// The end mark {"id":ID,"index":COUNT,"end":true}.
std::string channel_end_frame(std::uint64_t id, std::uint64_t count);

// The same frames appended where they are queued, so a message is copied once, into the queue.
void append_sse_frame(std::string& out, std::string_view event, std::string_view data);
void append_channel_message_frame(std::string& out, std::uint64_t id, std::uint64_t index,
                                  std::string_view message_json);
void append_channel_end_frame(std::string& out, std::uint64_t id, std::uint64_t count);

}  // namespace tarnwick::shell
