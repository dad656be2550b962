#include "term/output_pump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "core/error_log.h"
#include "core/json_text.h"

namespace tarnwick::term {

namespace {

using Clock = std::chrono::steady_clock;

// How long the pump waits for room at a time; between waits it lets the event module's lock go.
constexpr auto room_slice = std::chrono::milliseconds(100);

// The bytes between the readers and the pump: a ring per stream that its reader reads into and the
// pump escapes out of, so no byte is copied on its way from the program to the message, and the
// order in which the stretches came, so the streams leave in the order they were read.
class OutputBuffer {
public:
    OutputBuffer(std::size_t streams, std::size_t capacity)
        : capacity_(capacity), rings_(streams), readers_left_(streams) {
        // Left unwritten: a ring's pages are only taken from the system as far as output reaches.
        for (auto& ring : rings_) ring.bytes = std::make_unique_for_overwrite<char[]>(capacity);
    }

    // Reader: a free stretch to read into, waiting while its ring is full; empty once the pump has
    // gone.
    std::span<char> space(std::size_t stream) {
        std::unique_lock lock(mutex_);
        Ring& ring = rings_[stream];
        has_space_.wait(lock, [&] { return pump_gone_ || ring.size < capacity_; });
        if (pump_gone_) return {};
        // Nothing is out with the pump: the next read gets the longest stretch.
        if (ring.size == 0) ring.head = 0;
        const std::size_t tail = (ring.head + ring.size) % capacity_;
        const std::size_t free_end = tail >= ring.head ? capacity_ : ring.head;
        return {ring.bytes.get() + tail, free_end - tail};
    }
    void commit(std::size_t stream, std::size_t n) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            rings_[stream].size += n;
            if (!order_.empty() && order_.back().stream == stream) {
                order_.back().size += n;
            } else {
                order_.push_back({stream, n});
            }
            // A pump gathering a whole stretch is woken once it is whole, not at every read: a
            // pseudo terminal gives at most 4 KiB a read, and a flood woke it some sixteen times a
            // message.
            wake = gathering_ == 0 || whole(gathering_);
        }
        if (wake) has_data_.notify_one();
    }
    void reader_done() {
        {
            std::lock_guard lock(mutex_);
            --readers_left_;
        }
        has_data_.notify_one();
    }
    void program_ended(ProgramEnd end) {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            end_ = std::move(end);
        }
        has_data_.notify_one();
    }

    struct Taken {
        std::size_t stream = 0;
        std::string_view bytes;  // up to `limit` bytes of one stream in one stretch; empty when none
        bool readers_done = false;
        bool ended = false;
        bool abandoned = false;
        ProgramEnd end;
    };
    // Pump: what there is, waiting until the deadline for output, or for the readers' end and the
    // program's end unless they are known already.
    // Output found less than `gather_window` after `last_sent` waits up to that long for a whole
    // stretch of `limit` bytes (or the end of what one take can hold: another stream's output after
    // it, or the ring's end); output after a longer pause goes as it is.
    Taken take(std::size_t limit, bool readers_done_known, bool end_known, Clock::time_point deadline,
               std::optional<Clock::time_point> last_sent = std::nullopt) {
        std::unique_lock lock(mutex_);
        has_data_.wait_until(lock, deadline, [&] {
            return abandoned_ || !order_.empty() || (readers_left_ == 0 && !readers_done_known) ||
                   (ended_ && !end_known);
        });
        if (const auto now = Clock::now(); last_sent && now - *last_sent < gather_window && !order_.empty()) {
            gathering_ = limit;
            has_data_.wait_until(lock, now + gather_window,
                                 [&] { return abandoned_ || readers_left_ == 0 || ended_ || whole(limit); });
            gathering_ = 0;
        }
        Taken taken{
            .readers_done = readers_left_ == 0, .ended = ended_, .abandoned = abandoned_, .end = end_};
        if (!abandoned_ && !order_.empty()) {
            const Ring& ring = rings_[order_.front().stream];
            taken.stream = order_.front().stream;
            taken.bytes = {ring.bytes.get() + ring.head,
                           std::min({order_.front().size, capacity_ - ring.head, limit})};
        }
        return taken;
    }
    // Pump: the first n bytes taken are sent; their room goes back to their reader.
    void release(std::size_t stream, std::size_t n) {
        {
            std::lock_guard lock(mutex_);
            Ring& ring = rings_[stream];
            ring.head = (ring.head + n) % capacity_;
            ring.size -= n;
            if ((order_.front().size -= n) == 0) order_.pop_front();
        }
        has_space_.notify_all();
    }
    void pump_gone() {
        {
            std::lock_guard lock(mutex_);
            pump_gone_ = true;
        }
        has_space_.notify_all();
    }
    // A thread of the pump did not start: the pump ends without a word, the readers are let go.
    void abandon() {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
            pump_gone_ = true;
        }
        has_space_.notify_all();
        has_data_.notify_all();
    }

private:
    struct Ring {
        std::unique_ptr<char[]> bytes;  // capacity_ of them
        std::size_t head = 0;
        std::size_t size = 0;
    };
    // Whether the first stretch is as long as one take gets it: `limit` bytes, ended by another
    // stream's output, or reaching the end of its ring.
    bool whole(std::size_t limit) const {
        const Stretch& first = order_.front();
        const Ring& ring = rings_[first.stream];
        return first.size >= limit || order_.size() > 1 || ring.head + first.size >= capacity_;
    }
    struct Stretch {
        std::size_t stream;
        std::size_t size;
    };

    std::mutex mutex_;
    std::condition_variable has_data_;
    std::condition_variable has_space_;
    // Bytes each ring holds at most.
    const std::size_t capacity_;
    std::vector<Ring> rings_;
    std::deque<Stretch> order_;
    std::size_t readers_left_;
    // The stretch the pump is gathering, while it waits for one that long; 0 otherwise.
    std::size_t gathering_ = 0;
    bool pump_gone_ = false;
    bool abandoned_ = false;
    bool ended_ = false;
    ProgramEnd end_;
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

void read_output(OutputSource& source, std::size_t stream, OutputBuffer& buffer) {
    while (true) {
        std::span<char> space = buffer.space(stream);
        if (space.empty()) break;
        auto n = source.read(space.data(), space.size());
        if (!n || *n == 0) break;
        buffer.commit(stream, *n);
    }
    buffer.reader_done();
}

void wait_for_end(const std::function<platform::SysResult<platform::ExitStatus>()>& wait,
                  OutputBuffer& buffer, const std::function<void()>& ended, const std::string& name) {
    ProgramEnd end;
    if (auto status = wait()) {
        end.status = *status;
    } else {
        end.wait_error = status.error();
        app::log_error("[term] " + name + " could not wait for its program: " + status.error().message());
    }
    if (ended) ended();
    buffer.program_ended(std::move(end));
}

class Pump {
public:
    Pump(OutputBuffer& buffer, OutputTarget& target, const std::vector<OutputSource>& sources)
        : buffer_(buffer), target_(target), sources_(sources), escapers_(sources.size()) {}

    // Sends until the output ends, or the drain after the program's end is over; how it ended. None
    // when the pump was abandoned.
    std::optional<ProgramEnd> run(std::chrono::milliseconds drain) {
        std::optional<Clock::time_point> drain_end;
        ProgramEnd end;
        bool readers_done = false;
        while (true) {
            const Clock::time_point deadline = drain_end ? *drain_end : Clock::now() + std::chrono::hours(1);
            OutputBuffer::Taken taken =
                buffer_.take(batch_limit, readers_done, drain_end.has_value(), deadline, last_sent_);
            if (taken.abandoned) return std::nullopt;
            end = std::move(taken.end);
            if (!taken.bytes.empty()) {
                start_message(taken.stream);
                escapers_[taken.stream].push(message_, taken.bytes);
                send_message(taken.stream);
                buffer_.release(taken.stream, taken.bytes.size());
                continue;
            }
            // The end: all output read and the program ended, or the drain after its end over.
            readers_done = taken.readers_done;
            if (readers_done && taken.ended) break;
            if (taken.ended && !drain_end) drain_end = Clock::now() + drain;
            if (drain_end && Clock::now() >= *drain_end) break;
        }
        for (std::size_t stream = 0; stream < sources_.size(); ++stream) {
            start_message(stream);
            escapers_[stream].finish(message_);
            send_message(stream);
        }
        return end;
    }

private:
    void start_message(std::size_t stream) {
        message_.assign(sources_[stream].before);
        message_ += '"';
    }
    void send_message(std::size_t stream) {
        const OutputSource& source = sources_[stream];
        if (message_.size() == source.before.size() + 1) return;  // only the start of a character so far
        message_ += '"';
        message_ += source.after;
        if (target_.wait_for_room) {
            while (!target_.wait_for_room(Clock::now() + room_slice)) {
            }
        }
        if (target_.credit) {
            while (!target_.credit->wait_for_room(Clock::now() + room_slice)) {
            }
        }
        target_.send(message_);
        // The text's units only, as the page counts them: not the JSON around a run's literal.
        if (target_.credit)
            target_.credit->sent(utf16_units(std::string_view(message_).substr(
                source.before.size(), message_.size() - source.before.size() - source.after.size())));
        last_sent_ = Clock::now();
    }

    OutputBuffer& buffer_;
    OutputTarget& target_;
    const std::vector<OutputSource>& sources_;
    std::vector<app::JsonStringStream> escapers_;  // one per stream: a character cut by a read waits
    std::string message_;                          // reused: it keeps the room of the largest message
    std::optional<Clock::time_point> last_sent_;
};

}  // namespace

std::uint64_t utf16_units(std::string_view literal) {
    if (literal.size() >= 2) literal = literal.substr(1, literal.size() - 2);
    std::uint64_t units = 0;
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    for (std::size_t i = 0; i < literal.size(); ++i) {
        // Eight plain ASCII bytes, no escape among them, are eight units: a flood's text mostly.
        while (i + 8 <= literal.size()) {
            std::uint64_t word;
            std::memcpy(&word, literal.data() + i, 8);
            const std::uint64_t slash = word ^ (ones * '\\');
            if (((word & highs) | ((slash - ones) & ~slash & highs)) != 0) break;
            units += 8;
            i += 8;
        }
        if (i == literal.size()) break;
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
        if (it->second.owed < window_) it->second.full_since.reset();
    }
    granted_.notify_all();
}

void OutputCredit::take(std::string_view label, const CreditGrant& grant) {
    std::string follower(label);
    if (!grant.page.empty()) follower.append(" page ").append(grant.page);
    if (!grant.leave) return this->grant(follower, grant.units);
    {
        std::lock_guard lock(mutex_);
        if (auto it = followers_.find(follower); it != followers_.end()) followers_.erase(it);
    }
    granted_.notify_all();
}

void OutputCredit::sent(std::uint64_t units) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (auto& [label, follower] : followers_) {
        follower.owed += units;
        if (follower.owed >= window_ && !follower.full_since) follower.full_since = now;
    }
}

bool OutputCredit::has_room(Clock::time_point now) {
    if (closed_) return true;
    bool room = true;
    for (auto it = followers_.begin(); it != followers_.end();) {
        if (it->second.owed < window_) {
            ++it;
        } else if (now - std::max(it->second.last_grant, it->second.full_since.value_or(now)) > stall_) {
            app::log_error("[term] the page of window " + it->first.substr(0, it->first.find(' ')) +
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

OutputSource pipe_source(platform::UniqueFd pipe, std::string thread_name, std::string before,
                         std::string after) {
    auto fd = std::make_shared<platform::UniqueFd>(std::move(pipe));
    return OutputSource{
        .read = [fd](char* buffer, std::size_t size) -> platform::SysResult<std::size_t> {
            while (true) {
                const ssize_t n = ::read(fd->get(), buffer, size);
                if (n >= 0) return static_cast<std::size_t>(n);
                if (errno != EINTR) return std::unexpected(platform::last_error());
            }
        },
        .thread_name = std::move(thread_name),
        .before = std::move(before),
        .after = std::move(after),
    };
}

void start_output_pump(PumpPlan plan, OutputTarget target, PumpHooks hooks) {
    const std::size_t streams = plan.sources.size();
    auto buffer =
        std::make_shared<OutputBuffer>(streams, output_buffer_size / std::max<std::size_t>(streams, 1));
    const auto start = [&](const std::string& name, std::function<void()> body) {
        try {
            if (plan.start_thread) {
                plan.start_thread(name, std::move(body));
            } else {
                start_thread(name, std::move(body));
            }
        } catch (const std::system_error& e) {
            buffer->abandon();
            throw PumpThreadFailure(e.code(), name);
        }
    };
    // The pump reads the frames of every stream; each reader owns its stream's reading end.
    auto sources = std::make_shared<std::vector<OutputSource>>(std::move(plan.sources));
    std::vector<OutputSource> readers;
    for (auto& source : *sources) readers.push_back(OutputSource{.read = std::exchange(source.read, {})});
    for (std::size_t stream = 0; stream < streams; ++stream) {
        start((*sources)[stream].thread_name, [source = std::move(readers[stream]), stream,
                                               buffer]() mutable { read_output(source, stream, *buffer); });
    }
    start(plan.pump_thread, [buffer, sources, drain = plan.drain, target = std::move(target),
                             ended = std::move(hooks.ended), finished = std::move(hooks.finished)]() mutable {
        std::optional<ProgramEnd> end;
        {
            // Whatever happens, the readers are let go once the pump is gone.
            struct Gone {
                OutputBuffer& buffer;
                ~Gone() { buffer.pump_gone(); }
            } gone{*buffer};
            end = Pump(*buffer, target, *sources).run(drain);
        }
        if (!end) return;
        if (ended) ended(*end);
        if (finished)
            finished(end->status ? std::optional<std::int32_t>(end->status->as_code()) : std::nullopt);
    });
    start(plan.wait_thread, [wait = std::move(plan.wait), buffer, ended = std::move(hooks.program_ended),
                             name = plan.wait_thread] { wait_for_end(wait, *buffer, ended, name); });
}

Result<void> start_output_pump_or_fail(PumpPlan plan, OutputTarget target, PumpHooks hooks) {
    const std::string waiter = plan.wait_thread;
    try {
        start_output_pump(std::move(plan), std::move(target), std::move(hooks));
    } catch (const PumpThreadFailure& e) {
        return std::unexpected(errors::term_failed(
            (e.thread == waiter ? "failed to start waiter thread: " : "failed to start output threads: ") +
            e.code().message()));
    } catch (const std::system_error& e) {
        return std::unexpected(errors::term_failed("failed to start output threads: " + e.code().message()));
    }
    return {};
}

void start_output_pump(std::shared_ptr<platform::Pty> pty, OutputTarget target, PumpHooks hooks,
                       const std::string& name) {
    PumpPlan plan{
        .wait = [program = pty->child()] { return program->wait(); },
        .wait_thread = "tarnwick-term-wait-" + name,
        .pump_thread = "tarnwick-term-pump-" + name,
    };
    plan.sources.push_back(OutputSource{
        .read = [pty](char* buffer, std::size_t size) { return pty->read(buffer, size); },
        .thread_name = "tarnwick-term-read-" + name,
    });
    start_output_pump(std::move(plan), std::move(target), std::move(hooks));
}

}  // namespace tarnwick::term
