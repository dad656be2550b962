// The event stream's frames, shared by both window-shell back ends. A page reads its stream in one
// of two forms: server-sent events (each frame one complete event ending in a blank line), or
// length-prefixed binary frames, in which a session's output travels as its UTF-8 bytes rather
// than as a JSON string, so the page hands them to its terminal without making a string of them.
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

// The log line of a stream dropped past `cap` bytes waiting, or, with `stalled_for`, after that long
// with nothing taken: one text for both back ends.
std::string stream_dropped_text(std::string_view label, std::size_t cap,
                                std::optional<std::chrono::milliseconds> stalled_for = std::nullopt);

// How a stream is written: `?form=binary` on the request asks for binary frames; anything else
// (or nothing) keeps server-sent events.
enum class StreamForm { events, binary };
StreamForm stream_form(std::string_view form_parameter);
// The response's content type in that form.
const char* stream_content_type(StreamForm form);

// A binary frame: its kind (one byte), its body's length (four bytes, little endian), the body.
// Event and channel bodies are the JSON the data line of the server-sent form carries. An output
// body is the UTF-16 units of its text (4 bytes), `sentAt` (an IEEE double, 8 bytes), the thread
// id's length (2 bytes) and its UTF-8, then the output's UTF-8 bytes. A channel text body is a
// channel message {"kind":K,"text":T} (a run's output) taken apart: the UTF-16 units of T (4 bytes),
// the channel id and the message's index (IEEE doubles, 8 bytes each), K's length (1 byte) and its
// UTF-8, then T's UTF-8 bytes. All numbers little endian.
enum class FrameKind : std::uint8_t {
    ready = 1,
    keep_alive = 2,
    event = 3,
    channel = 4,
    output = 5,
    channel_text = 6
};
inline constexpr std::size_t kFrameHead = 5;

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

// The frames of either form. A broadcast `session_output` whose payload is the one the sessions
// write ({"threadId":S,"data":S,"sentAt":N}, in any order, nothing else) becomes an output frame in
// the binary form; any other event is an event frame.
void append_binary_frame(std::string& out, FrameKind kind, std::string_view body);
const std::string& ready_frame(StreamForm form);
const std::string& keep_alive_frame(StreamForm form);
void append_event_frame(std::string& out, StreamForm form, std::string_view name,
                        std::string_view payload_json, std::optional<std::string_view> target = std::nullopt);
// A channel message in the form {"kind":K,"text":T}, those two members in that order and nothing else,
// becomes a channel text frame in the binary form; any other message a channel frame.
void append_channel_message_frame(std::string& out, StreamForm form, std::uint64_t id, std::uint64_t index,
                                  std::string_view message_json);
void append_channel_end_frame(std::string& out, StreamForm form, std::uint64_t id, std::uint64_t count);
// The output frame of a session_output payload; false (and nothing appended) when the payload is not
// in the sessions' form.
bool append_output_frame(std::string& out, std::string_view payload_json);

}  // namespace tarnwick::shell
