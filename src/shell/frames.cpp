#include "shell/frames.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json_text.h"
#include "shell/shell.h"

namespace tarnwick::shell {

namespace {

std::string json_string(std::string_view text) { return to_wire(nlohmann::json(std::string(text))); }

void append_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

bool skip(std::string_view& in, std::string_view expected) {
    if (!in.starts_with(expected)) return false;
    in.remove_prefix(expected.size());
    return true;
}

// UTF-16 code units of valid UTF-8: one a character, two for one past U+FFFF. Output is mostly
// ASCII, read eight bytes at a time.
std::uint64_t utf16_units_of(std::string_view utf8) {
    std::uint64_t units = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        if (std::uint64_t word; at + 8 <= utf8.size()) {
            std::memcpy(&word, utf8.data() + at, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                units += 8;
                at += 8;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(utf8[at++]);
        units += (byte & 0xc0) != 0x80;
        units += byte >= 0xf0;
    }
    return units;
}

// Writes a text frame's head into the room left for it at `start`: its kind, its body's length, the
// text's units, then `fields`. False, and the frame taken back, when a length does not fit.
bool write_text_frame_head(std::string& out, std::size_t start, FrameKind kind, std::uint64_t units,
                           std::string_view fields) {
    const std::size_t body_size = out.size() - start - kFrameHead;
    if (body_size > 0xffffffffu || units > 0xffffffffu) {
        out.resize(start);
        return false;
    }
    std::string head;
    head += static_cast<char>(kind);
    append_le(head, body_size, 4);
    append_le(head, units, 4);
    head += fields;
    std::memcpy(out.data() + start, head.data(), head.size());
    return true;
}

// Numbers the page reads as doubles are exact below 2^53.
constexpr std::uint64_t kExactDouble = std::uint64_t{1} << 53;

// A channel message {"kind":K,"text":T} as a channel text frame; false (and nothing appended) when the
// message is in another form. The text is unescaped straight into the frame.
bool append_channel_text_frame(std::string& out, std::uint64_t id, std::uint64_t index,
                               std::string_view message_json) {
    std::string_view in = message_json;
    std::string kind;
    if (id >= kExactDouble || index >= kExactDouble || !skip(in, R"({"kind":)") ||
        !app::read_json_string(in, kind) || kind.size() > 0xff || !skip(in, R"(,"text":)"))
        return false;
    const std::size_t start = out.size();
    out.reserve(start + message_json.size() + 32);
    constexpr std::size_t numbers = 4 + 8 + 8 + 1;
    out.append(kFrameHead + numbers, '\0');
    out += kind;
    const std::size_t text_at = out.size();
    if (!app::read_json_string(in, out) || in != "}") {
        out.resize(start);
        return false;
    }
    const std::uint64_t units = utf16_units_of(std::string_view(out).substr(text_at));
    std::string fields;
    append_le(fields, std::bit_cast<std::uint64_t>(static_cast<double>(id)), 8);
    append_le(fields, std::bit_cast<std::uint64_t>(static_cast<double>(index)), 8);
    append_le(fields, kind.size(), 1);
    return write_text_frame_head(out, start, FrameKind::channel_text, units, fields);
}

}  // namespace

StreamForm stream_form(std::string_view form_parameter) {
    return form_parameter == "binary" ? StreamForm::binary : StreamForm::events;
}

const char* stream_content_type(StreamForm form) {
    return form == StreamForm::binary ? "application/octet-stream" : "text/event-stream";
}

void append_binary_frame(std::string& out, FrameKind kind, std::string_view body) {
    out.reserve(out.size() + kFrameHead + body.size());
    out += static_cast<char>(kind);
    append_le(out, body.size(), 4);
    out += body;
}

bool append_output_frame(std::string& out, std::string_view payload_json) {
    std::string_view in = payload_json;
    const std::size_t start = out.size();
    out.reserve(start + payload_json.size() + 32);
    // The head and the numbers are written once the body is known; the thread id and the text go
    // straight after them.
    constexpr std::size_t numbers = 4 + 8 + 2;
    out.append(kFrameHead + numbers, '\0');
    const std::size_t id_at = out.size();
    std::size_t data_at = id_at;
    const auto fail = [&] {
        out.resize(start);
        return false;
    };
    std::string id, key;
    std::optional<double> sent_at;
    bool has_id = false, has_data = false, id_written = false;
    if (!skip(in, "{")) return fail();
    for (;;) {
        key.clear();
        if (!app::read_json_string(in, key) || !skip(in, ":")) return fail();
        if (key == "threadId" && !has_id) {
            if (!app::read_json_string(in, id)) return fail();
            has_id = true;
        } else if (key == "data" && !has_data) {
            // The id read first (as the program writes it) goes in front at once, so the text is
            // never moved to make room for it.
            if (has_id) {
                out += id;
                id_written = true;
            }
            data_at = out.size();
            if (!app::read_json_string(in, out)) return fail();
            has_data = true;
        } else if (key == "sentAt" && !sent_at) {
            double value = 0;
            const auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), value);
            if (error != std::errc() || !std::isfinite(value)) return fail();
            in.remove_prefix(static_cast<std::size_t>(end - in.data()));
            sent_at = value;
        } else {
            return fail();
        }
        if (skip(in, "}")) break;
        if (!skip(in, ",")) return fail();
    }
    if (!in.empty() || !has_id || !has_data || !sent_at || id.size() > 0xffff) return fail();
    const std::uint64_t units = utf16_units_of(std::string_view(out).substr(data_at));
    if (!id_written) out.insert(id_at, id);
    std::string fields;
    append_le(fields, std::bit_cast<std::uint64_t>(*sent_at), 8);
    append_le(fields, id.size(), 2);
    return write_text_frame_head(out, start, FrameKind::output, units, fields);
}

void append_sse_frame(std::string& out, std::string_view event, std::string_view data) {
    out += "event: ";
    out += event;
    out += '\n';
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = data.find('\n', at);
        out += "data: ";
        out += data.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        out += '\n';
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    out += '\n';
}

std::string sse_frame(std::string_view event, std::string_view data) {
    std::string frame;
    append_sse_frame(frame, event, data);
    return frame;
}

std::string ready_frame() { return sse_frame("ready", "{}"); }

std::string keep_alive_frame() { return ": keep-alive\n\n"; }

namespace {

std::string empty_binary_frame(FrameKind kind) {
    std::string frame;
    append_binary_frame(frame, kind, {});
    return frame;
}

}  // namespace

const std::string& ready_frame(StreamForm form) {
    static const std::string events = ready_frame(), binary = empty_binary_frame(FrameKind::ready);
    return form == StreamForm::binary ? binary : events;
}

const std::string& keep_alive_frame(StreamForm form) {
    static const std::string events = keep_alive_frame(), binary = empty_binary_frame(FrameKind::keep_alive);
    return form == StreamForm::binary ? binary : events;
}

namespace {

std::string event_data(std::string_view name, std::string_view payload_json,
                       std::optional<std::string_view> target) {
    std::string data = "{\"event\":" + json_string(name) + ",\"payload\":";
    data += payload_json.empty() ? std::string_view("null") : payload_json;
    if (target) data += ",\"target\":" + json_string(*target);
    data += '}';
    return data;
}

}  // namespace

std::string event_frame(std::string_view name, std::string_view payload_json,
                        std::optional<std::string_view> target) {
    return sse_frame("event", event_data(name, payload_json, target));
}

void append_event_frame(std::string& out, StreamForm form, std::string_view name,
                        std::string_view payload_json, std::optional<std::string_view> target) {
    if (form == StreamForm::events)
        return append_sse_frame(out, "event", event_data(name, payload_json, target));
    if (!target && name == "session_output" && append_output_frame(out, payload_json)) return;
    append_binary_frame(out, FrameKind::event, event_data(name, payload_json, target));
}

void append_channel_message_frame(std::string& out, std::uint64_t id, std::uint64_t index,
                                  std::string_view message_json) {
    if (message_json.empty()) message_json = "null";
    // Compact JSON has no line break (the string escapes hold them), so the message is copied
    // straight into the frame; other text goes the long way.
    if (message_json.find('\n') != std::string_view::npos) {
        std::string data =
            "{\"id\":" + std::to_string(id) + ",\"index\":" + std::to_string(index) + ",\"message\":";
        data += message_json;
        data += '}';
        return append_sse_frame(out, "channel", data);
    }
    char numbers[64];
    char* at = numbers;
    at = std::to_chars(at, numbers + sizeof numbers, id).ptr;
    const std::size_t id_size = static_cast<std::size_t>(at - numbers);
    at = std::to_chars(at, numbers + sizeof numbers, index).ptr;
    out.reserve(out.size() + message_json.size() + 64);
    out += "event: channel\ndata: {\"id\":";
    out.append(numbers, id_size);
    out += ",\"index\":";
    out.append(numbers + id_size, at);
    out += ",\"message\":";
    out += message_json;
    out += "}\n\n";
}

std::string channel_message_frame(std::uint64_t id, std::uint64_t index, std::string_view message_json) {
    std::string frame;
    append_channel_message_frame(frame, id, index, message_json);
    return frame;
}

void append_channel_end_frame(std::string& out, std::uint64_t id, std::uint64_t count) {
    append_sse_frame(
        out, "channel",
        "{\"id\":" + std::to_string(id) + ",\"index\":" + std::to_string(count) + ",\"end\":true}");
}

void append_channel_message_frame(std::string& out, StreamForm form, std::uint64_t id, std::uint64_t index,
                                  std::string_view message_json) {
    if (form == StreamForm::events) return append_channel_message_frame(out, id, index, message_json);
    if (append_channel_text_frame(out, id, index, message_json)) return;
    if (message_json.empty()) message_json = "null";
    std::string data =
        "{\"id\":" + std::to_string(id) + ",\"index\":" + std::to_string(index) + ",\"message\":";
    data.reserve(data.size() + message_json.size() + 1);
    data += message_json;
    data += '}';
    append_binary_frame(out, FrameKind::channel, data);
}

void append_channel_end_frame(std::string& out, StreamForm form, std::uint64_t id, std::uint64_t count) {
    if (form == StreamForm::events) return append_channel_end_frame(out, id, count);
    append_binary_frame(
        out, FrameKind::channel,
        "{\"id\":" + std::to_string(id) + ",\"index\":" + std::to_string(count) + ",\"end\":true}");
}

std::string channel_end_frame(std::uint64_t id, std::uint64_t count) {
    std::string frame;
    append_channel_end_frame(frame, id, count);
    return frame;
}

std::string stream_dropped_text(std::string_view label, std::size_t cap,
                                std::optional<std::chrono::milliseconds> stalled_for) {
    std::string text = "[shell] the event stream of window '";
    text += label;
    text += "' was dropped: its page took nothing ";
    if (!stalled_for) return text + "while more than " + std::to_string(cap >> 20) + " MiB waited";
    const auto ms = stalled_for->count();
    return text + "for " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

}  // namespace tarnwick::shell
