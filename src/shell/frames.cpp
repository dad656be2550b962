#include "shell/frames.h"

#include "shell/shell.h"

namespace tarnwick::shell {

namespace {

std::string json_string(std::string_view text) { return to_wire(nlohmann::json(std::string(text))); }

}  // namespace

std::string sse_frame(std::string_view event, std::string_view data) {
    std::string frame = "event: ";
    frame += event;
    frame += '\n';
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = data.find('\n', at);
        frame += "data: ";
        frame += data.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        frame += '\n';
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    frame += '\n';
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

std::string channel_message_frame(std::uint64_t id, std::uint64_t index, std::string_view message_json) {
    std::string data =
        "{\"id\":" + std::to_string(id) + ",\"index\":" + std::to_string(index) + ",\"message\":";
    data += message_json.empty() ? std::string_view("null") : message_json;
    data += '}';
    return sse_frame("channel", data);
}

std::string channel_end_frame(std::uint64_t id, std::uint64_t count) {
    return sse_frame("channel", "{\"id\":" + std::to_string(id) + ",\"index\":" + std::to_string(count) +
                                    ",\"end\":true}");
}

}  // namespace tarnwick::shell
