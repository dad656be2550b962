// A page's event stream that can stop reading, as a page that is busy or gone does: its socket takes
// little, so what it does not read holds the server back at once. It keeps one channel's text (a
// terminal's string messages, or the standard output of a run's {kind, text} messages) and whether
// the program's exit event came, read as the frames arrive. Suites that include it link the loopback
// shell (httplib).
#pragma once

#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tarnwick::testing {

class SlowPage {
public:
    SlowPage(std::uint16_t port, const std::string& token, std::uint64_t channel,
             std::string exit_event = "term_exited")
        : client_("127.0.0.1", port), channel_(channel), exit_event_(std::move(exit_event)) {
        client_.set_read_timeout(std::chrono::seconds(120));
        client_.set_socket_options([](int sock) {
            int size = 16 * 1024;
            ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        });
        reader_ = std::thread([this, headers = httplib::Headers{{"X-Tarnwick-Token", token}}] {
            client_.Get("/__ipc/events?label=main", headers, [this](const char* data, size_t size) {
                std::unique_lock lock(mutex_);
                taken_ += size;
                changed_.wait(lock, [&] { return !paused_ || stopping_; });
                raw_.append(data, size);
                parse();
                changed_.notify_all();
                return !stopping_;
            });
        });
    }
    ~SlowPage() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            paused_ = false;
        }
        changed_.notify_all();
        client_.stop();
        reader_.join();
    }
    SlowPage(const SlowPage&) = delete;
    SlowPage& operator=(const SlowPage&) = delete;

    void pause() {
        std::lock_guard lock(mutex_);
        paused_ = true;
    }
    void resume() {
        {
            std::lock_guard lock(mutex_);
            paused_ = false;
        }
        changed_.notify_all();
    }
    // Waits up to `limit` for the condition on (channel text, exited).
    template <class F>
    bool wait(F ready, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return ready(text_, exited_); });
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // The bytes of the stream's body taken off the socket so far, read or held by a pause (frames as
    // they came).
    std::uint64_t taken() {
        std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    using ojson = nlohmann::ordered_json;

    // Takes the complete frames off the front of what came. The test code is built without
    // optimisation, so this looks at each byte about once: the search for a frame's end goes on
    // where the last one stopped, and a channel message's text is unescaped in runs between its
    // escapes rather than through the JSON parser.
    void parse() {
        std::size_t at = 0;
        for (std::size_t end; (end = raw_.find("\n\n", scanned_)) != std::string::npos;
             at = end + 2, scanned_ = at) {
            const std::string_view frame(raw_.data() + at, end - at);
            const auto data_at = frame.find("\ndata: ");
            if (data_at == std::string_view::npos) continue;
            const std::string_view data = frame.substr(data_at + 7);
            if (frame.starts_with("event: channel"))
                take_channel_text(data);
            else if (frame.starts_with("event: event") && ojson::parse(data)["event"] == exit_event_)
                exited_ = true;
        }
        raw_.erase(0, at);
        // A frame's "\n\n" may come split over two reads.
        scanned_ = raw_.empty() ? 0 : raw_.size() - 1;
    }

    // {"id":N,...,"message":"<text>"} or {"id":N,...,"message":{"kind":"stdout","text":"<text>"}}:
    // the text of this page's channel; any other form (another kind of a run's text, the channel's
    // end) through the parser.
    void take_channel_text(std::string_view data) {
        static constexpr std::string_view string_message = ",\"message\":\"";
        static constexpr std::string_view run_message = ",\"message\":{\"kind\":\"stdout\",\"text\":\"";
        std::uint64_t id = 0;
        std::size_t text_at = std::string_view::npos;
        if (const auto found = data.find(string_message);
            found != std::string_view::npos && data.ends_with("\"}"))
            text_at = found + string_message.size();
        else if (const auto run = data.find(run_message);
                 run != std::string_view::npos && data.ends_with("\"}}"))
            text_at = run + run_message.size();
        bool plain = data.starts_with("{\"id\":") && text_at != std::string_view::npos;
        if (plain) {
            const auto [after_id, failed] = std::from_chars(data.data() + 6, data.data() + data.size(), id);
            plain = failed == std::errc() && *after_id == ',';
        }
        if (!plain) {
            const auto value = ojson::parse(data);
            if (value["id"] != channel_ || !value.contains("message")) return;
            const auto& message = value["message"];
            if (message.is_string()) text_ += message.get<std::string>();
            if (message.is_object() && message.value("kind", "") == "stdout")
                text_ += message["text"].get<std::string>();
            return;
        }
        if (id != channel_) return;
        const std::string_view rest = data.substr(text_at);
        std::size_t pos = 0;
        std::size_t quote = rest.find('"');
        for (;;) {
            ASSERT_NE(quote, std::string_view::npos) << "a message without its end";
            const auto slash = rest.find('\\', pos);
            if (slash == std::string_view::npos || slash > quote) {
                text_.append(rest.substr(pos, quote - pos));
                return;
            }
            text_.append(rest.substr(pos, slash - pos));
            ASSERT_LT(slash + 1, rest.size());
            pos = slash + 2;
            switch (rest[slash + 1]) {
                case 'n':
                    text_ += '\n';
                    break;
                case 'r':
                    text_ += '\r';
                    break;
                case 't':
                    text_ += '\t';
                    break;
                case 'b':
                    text_ += '\b';
                    break;
                case 'f':
                    text_ += '\f';
                    break;
                case 'u': {
                    auto unit = [&](std::size_t from) {
                        unsigned value = 0;
                        std::from_chars(rest.data() + from, rest.data() + from + 4, value, 16);
                        return value;
                    };
                    unsigned code = unit(pos);
                    pos += 4;
                    if (code >= 0xD800 && code < 0xDC00 && rest.substr(pos, 2) == "\\u") {
                        code = 0x10000 + ((code - 0xD800) << 10) + (unit(pos + 2) - 0xDC00);
                        pos += 6;
                    }
                    append_utf8(code);
                    break;
                }
                default:
                    text_ += rest[slash + 1];  // \" \\ \/
            }
            if (pos > quote) quote = rest.find('"', pos);
        }
    }

    void append_utf8(unsigned code) {
        if (code < 0x80) {
            text_ += static_cast<char>(code);
        } else if (code < 0x800) {
            text_ += static_cast<char>(0xC0 | code >> 6);
            text_ += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text_ += static_cast<char>(0xE0 | code >> 12);
            text_ += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text_ += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text_ += static_cast<char>(0xF0 | code >> 18);
            text_ += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            text_ += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text_ += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    httplib::Client client_;
    std::uint64_t channel_;
    std::string exit_event_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string raw_;
    std::size_t scanned_ = 0;
    std::string text_;
    std::uint64_t taken_ = 0;
    bool exited_ = false;
    bool paused_ = false;
    bool stopping_ = false;
};

}  // namespace tarnwick::testing
