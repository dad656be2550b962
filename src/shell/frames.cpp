#include "shell/frames.h"

#include <charconv>

#include "shell/shell.h"

namespace tarnwick::shell {

namespace {

std::string json_string(std::string_view text) { return to_wire(nlohmann::json(std::string(text))); }

}  // namespace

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

std::string event_frame(std::string_view name, std::string_view payload_json,
                        std::optional<std::string_view> target) {
    std::string data = "{\"event\":" + json_string(name) + ",\"payload\":";
    data += payload_json.empty() ? std::string_view("null") : payload_json;
    if (target) data += ",\"target\":" + json_string(*target);
    data += '}';
    return sse_frame("event", data);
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

std::string channel_end_frame(std::uint64_t id, std::uint64_t count) {
    std::string frame;
    append_channel_end_frame(frame, id, count);
    return frame;
}

}  // namespace tarnwick::shell
