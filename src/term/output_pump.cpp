#include "term/output_pump.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/error_log.h"
#include "core/json_text.h"

namespace tarnwick::term {

namespace {

using Clock = std::chrono::steady_clock;

// How long the pump waits for room at a time; between waits it lets the event module's lock go.
constexpr auto room_slice = std::chrono::milliseconds(100);

// The bytes between the reader and the pump: a ring the reader reads into and the pump escapes out
// of, so no byte is copied on its way from the console to the message. One reader, one pump.
class OutputBuffer {
public:
    explicit OutputBuffer(std::size_t capacity) : bytes_(capacity) {}

    // Reader: a free stretch to read into, waiting while the buffer is full; empty once the pump
    // has gone.
    std::span<char> space() {
        std::unique_lock lock(mutex_);
        has_space_.wait(lock, [&] { return pump_gone_ || size_ < bytes_.size(); });
        if (pump_gone_) return {};
        // Nothing is out with the pump: the next read gets the longest stretch.
        if (size_ == 0) head_ = 0;
        const std::size_t tail = (head_ + size_) % bytes_.size();
        const std::size_t free_end = tail >= head_ ? bytes_.size() : head_;
        return {bytes_.data() + tail, free_end - tail};
    }
    void commit(std::size_t n) {
        {
            std::lock_guard lock(mutex_);
            size_ += n;
        }
        has_data_.notify_one();
    }
    void reader_done() {
        {
            std::lock_guard lock(mutex_);
            reader_done_ = true;
        }
        has_data_.notify_one();
    }
    void program_ended(std::optional<std::int32_t> code) {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            code_ = code;
        }
        has_data_.notify_one();
    }

    struct Taken {
        std::string_view bytes;  // up to `limit` bytes in one stretch; empty when there are none
        bool reader_done = false;
        bool ended = false;
        std::optional<std::int32_t> code;
    };
    // Pump: what there is, waiting until the deadline for output, or for the reader's end and the
    // program's end unless they are known already.
    Taken take(std::size_t limit, bool reader_done_known, bool end_known, Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        has_data_.wait_until(lock, deadline, [&] {
            return size_ > 0 || (reader_done_ && !reader_done_known) || (ended_ && !end_known);
        });
        const std::size_t stretch = std::min({size_, bytes_.size() - head_, limit});
        return {{bytes_.data() + head_, stretch}, reader_done_, ended_, code_};
    }
    // Pump: the first n bytes taken are sent; their room goes back to the reader.
    void release(std::size_t n) {
        {
            std::lock_guard lock(mutex_);
            head_ = (head_ + n) % bytes_.size();
            size_ -= n;
        }
        has_space_.notify_one();
    }
    void pump_gone() {
        {
            std::lock_guard lock(mutex_);
            pump_gone_ = true;
        }
        has_space_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable has_data_;
    std::condition_variable has_space_;
    std::vector<char> bytes_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    bool reader_done_ = false;
    bool pump_gone_ = false;
    bool ended_ = false;
    std::optional<std::int32_t> code_;
};

// A detached thread with its name; nothing thrown inside leaves it.
void start_thread(std::string name, std::function<void()> body) {
    std::thread([name = std::move(name), body = std::move(body)] {
        platform::set_thread_name(name);
        try {
            body();
        } catch (const std::exception& e) {
            app::log_error("[term] " + name + " panicked: " + e.what());
        } catch (...) {
            app::log_error("[term] " + name + " panicked");
        }
    }).detach();
}

void read_output(platform::Pty& pty, OutputBuffer& buffer) {
    while (true) {
        std::span<char> space = buffer.space();
        if (space.empty()) break;
        auto n = pty.read(space.data(), space.size());
        if (!n || *n == 0) break;
        buffer.commit(*n);
    }
    buffer.reader_done();
}

void wait_for_end(const std::shared_ptr<platform::Child>& program, OutputBuffer& buffer,
                  const std::function<void()>& ended, const std::string& name) {
    std::optional<std::int32_t> code;
    if (auto status = program->wait()) {
        code = status->as_code();
    } else {
        app::log_error("[term] waiting for terminal " + name + " failed: " + status.error().message());
    }
    if (ended) ended();
    buffer.program_ended(code);
}

class Pump {
public:
    Pump(OutputBuffer& buffer, OutputTarget& target) : buffer_(buffer), target_(target) {}

    // Sends until the output ends, or the drain after the program's end is over; the exit code.
    std::optional<std::int32_t> run() {
        std::optional<Clock::time_point> drain_end;
        std::optional<std::int32_t> code;
        bool reader_done = false;
        while (true) {
            const Clock::time_point deadline = drain_end ? *drain_end : Clock::now() + std::chrono::hours(1);
            OutputBuffer::Taken taken =
                buffer_.take(batch_limit, reader_done, drain_end.has_value(), deadline);
            code = taken.code;
            if (!taken.bytes.empty()) {
                message_.assign(1, '"');
                escaper_.push(message_, taken.bytes);
                send_message();
                buffer_.release(taken.bytes.size());
                continue;
            }
            // The end: all output read and the program ended, or the drain after its end over.
            reader_done = taken.reader_done;
            if (reader_done && taken.ended) break;
            if (taken.ended && !drain_end) drain_end = Clock::now() + exit_drain;
            if (drain_end && Clock::now() >= *drain_end) break;
        }
        message_.assign(1, '"');
        escaper_.finish(message_);
        send_message();
        return code;
    }

private:
    void send_message() {
        if (message_.size() == 1) return;  // only the start of a character so far
        message_ += '"';
        if (target_.wait_for_room) {
            while (!target_.wait_for_room(Clock::now() + room_slice)) {
            }
        }
        if (target_.credit) {
            while (!target_.credit->wait_for_room(Clock::now() + room_slice)) {
            }
        }
        target_.send(message_);
        if (target_.credit) target_.credit->sent(utf16_units(message_));
    }

    OutputBuffer& buffer_;
    OutputTarget& target_;
    app::JsonStringStream escaper_;
    std::string message_;  // reused: it keeps the room of the largest message
};

}  // namespace

std::uint64_t utf16_units(std::string_view literal) {
    if (literal.size() >= 2) literal = literal.substr(1, literal.size() - 2);
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const auto byte = static_cast<unsigned char>(literal[i]);
        if (byte == '\\') {
            // \uXXXX is one unit (a pair of them, a surrogate pair, two); every other escape one.
            i += i + 1 < literal.size() && literal[i + 1] == 'u' ? 5 : 1;
            ++units;
        } else if ((byte & 0xC0) != 0x80) {
            // A lead byte or ASCII; a four-byte character is a surrogate pair.
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

void OutputCredit::grant(std::string_view follower, std::uint64_t units) {
    {
        std::lock_guard lock(mutex_);
        auto it = followers_.find(follower);
        if (it == followers_.end()) it = followers_.emplace(std::string(follower), Follower{}).first;
        it->second.owed = units == 0 ? 0 : it->second.owed - std::min(it->second.owed, units);
        it->second.last_grant = Clock::now();
    }
    granted_.notify_all();
}

void OutputCredit::sent(std::uint64_t units) {
    std::lock_guard lock(mutex_);
    for (auto& [label, follower] : followers_) follower.owed += units;
}

bool OutputCredit::has_room(Clock::time_point now) {
    if (closed_) return true;
    bool room = true;
    for (auto it = followers_.begin(); it != followers_.end();) {
        if (it->second.owed < credit_window) {
            ++it;
        } else if (now - it->second.last_grant > credit_stall) {
            app::log_error("[term] the page of window " + it->first +
                           " grants no credit any more; its output is no longer held for it");
            it = followers_.erase(it);
        } else {
            room = false;
            ++it;
        }
    }
    return room;
}

bool OutputCredit::wait_for_room(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return granted_.wait_until(lock, deadline, [&] { return has_room(Clock::now()); }) ||
           has_room(Clock::now());
}

void OutputCredit::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    granted_.notify_all();
}

OutputTarget channel_target(app::Channel channel, std::shared_ptr<OutputCredit> credit) {
    return OutputTarget{
        .send =
            [channel](std::string_view message_json) mutable {
                return channel.send_json(message_json).has_value();
            },
        .wait_for_room = [channel](Clock::time_point deadline) { return channel.wait_for_room(deadline); },
        .credit = std::move(credit),
    };
}

void start_output_pump(std::shared_ptr<platform::Pty> pty, OutputTarget target, PumpHooks hooks,
                       const std::string& name) {
    auto buffer = std::make_shared<OutputBuffer>(output_buffer_size);
    start_thread("tarnwick-term-read-" + name, [pty, buffer] { read_output(*pty, *buffer); });
    start_thread("tarnwick-term-wait-" + name,
                 [program = pty->child(), buffer, ended = std::move(hooks.program_ended), name] {
                     wait_for_end(program, *buffer, ended, name);
                 });
    start_thread("tarnwick-term-pump-" + name,
                 [buffer, target = std::move(target), finished = std::move(hooks.finished)]() mutable {
                     std::optional<std::int32_t> code;
                     {
                         // Whatever happens, the reader is let go once the pump is gone.
                         struct Gone {
                             OutputBuffer& buffer;
                             ~Gone() { buffer.pump_gone(); }
                         } gone{*buffer};
                         code = Pump(*buffer, target).run();
                     }
                     if (finished) finished(code);
                 });
}

}  // namespace tarnwick::term
