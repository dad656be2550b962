// One window's event stream read over the loopback shell's HTTP, on a thread of its own: what a
// page sees of events and channel messages. Suites that include it link the loopback shell (httplib).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tarnwick::testing {

// One window's event stream, read on a thread of its own: its events and channel messages.
class WindowStream {
public:
    using Frames = std::vector<std::pair<std::string, nlohmann::ordered_json>>;

    WindowStream(std::uint16_t port, const std::string& token, const std::string& label)
        : client_("127.0.0.1", port) {
        client_.set_read_timeout(std::chrono::seconds(60));
        reader_ = std::thread([this, label, headers = httplib::Headers{{"X-Tarnwick-Token", token}}] {
            client_.Get("/__ipc/events?label=" + label, headers, [this](const char* data, size_t size) {
                std::lock_guard lock(mutex_);
                buffer_.append(data, size);
                changed_.notify_all();
                return true;
            });
        });
    }
    ~WindowStream() {
        client_.stop();
        reader_.join();
    }

    // Whether the stream's opening message came (the window listens from then on), waiting up to 20 s.
    bool wait_ready() {
        return wait([](const Frames& frames) {
            for (const auto& frame : frames)
                if (frame.first == "ready") return true;
            return false;
        });
    }
    // The payloads of the events of that name, waiting up to 20 s until there are `count`.
    std::vector<nlohmann::ordered_json> wait_events(std::string_view name, std::size_t count = 1) {
        std::vector<nlohmann::ordered_json> found;
        wait([&](const Frames& frames) {
            found.clear();
            for (const auto& [type, data] : frames) {
                if (type == "event" && data.value("event", "") == name) found.push_back(data["payload"]);
            }
            return found.size() >= count;
        });
        return found;
    }
    // The events whose names start with `prefix`, in the order they came (name, payload), waiting up
    // to 20 s until `done` holds for them.
    Frames wait_events_named(std::string_view prefix, const std::function<bool(const Frames&)>& done) {
        Frames found;
        wait([&](const Frames& frames) {
            found.clear();
            for (const auto& [type, data] : frames) {
                const std::string name = data.value("event", "");
                if (type == "event" && name.starts_with(prefix)) found.emplace_back(name, data["payload"]);
            }
            return done(found);
        });
        return found;
    }
    // The text of channel `id`'s messages, waiting up to 20 s until it holds `needle`.
    std::string wait_channel_text(std::uint64_t id, std::string_view needle) {
        std::string text;
        wait([&](const Frames& frames) {
            text = channel_text(frames, id);
            return text.find(needle) != std::string::npos;
        });
        return text;
    }
    // The messages of channel `id` in order, waiting up to 20 s until `done` holds for them.
    std::vector<nlohmann::ordered_json> wait_channel_messages(
        std::uint64_t id, const std::function<bool(const std::vector<nlohmann::ordered_json>&)>& done) {
        std::vector<nlohmann::ordered_json> found;
        wait([&](const Frames& frames) {
            found.clear();
            for (const auto& [type, data] : frames)
                if (type == "channel" && data["id"] == id && data.contains("message") &&
                    !data.value("end", false))
                    found.push_back(data["message"]);
            return done(found);
        });
        return found;
    }
    // The same, until there are `count`.
    std::vector<nlohmann::ordered_json> wait_channel_messages(std::uint64_t id, std::size_t count) {
        return wait_channel_messages(id, [count](const auto& messages) { return messages.size() >= count; });
    }
    // Whether the channel's end mark came, waiting up to 20 s.
    bool wait_channel_end(std::uint64_t id) {
        return wait([&](const Frames& frames) {
            for (const auto& [type, data] : frames) {
                if (type == "channel" && data["id"] == id && data.value("end", false)) return true;
            }
            return false;
        });
    }

private:
    static std::string channel_text(const Frames& frames, std::uint64_t id) {
        std::string text;
        for (const auto& [type, data] : frames) {
            if (type != "channel" || data["id"] != id || data.value("end", false)) continue;
            EXPECT_TRUE(data["message"].is_string()) << data.dump();  // one JSON string per batch
            if (data["message"].is_string()) text += data["message"].get<std::string>();
        }
        return text;
    }

    template <class F>
    bool wait(F ready) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ready(frames()); });
    }

    // Every block with an `event:` line so far, as (type, data); comments skipped. Called locked.
    Frames frames() const {
        Frames out;
        for (std::size_t at = 0, end; (end = buffer_.find("\n\n", at)) != std::string::npos; at = end + 2) {
            std::string type, data;
            for (std::size_t line = at; line < end;) {
                const std::size_t stop = std::min(buffer_.find('\n', line), end);
                const std::string_view row(buffer_.data() + line, stop - line);
                if (row.starts_with("event: ")) type = row.substr(7);
                if (row.starts_with("data: ")) data = row.substr(6);
                line = stop + 1;
            }
            if (!type.empty()) out.emplace_back(type, nlohmann::ordered_json::parse(data, nullptr, false));
        }
        return out;
    }

    httplib::Client client_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string buffer_;
};

}  // namespace tarnwick::testing
