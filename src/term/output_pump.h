// A program's output on a pseudo terminal, carried to one channel of a window at the speed the page
// takes it. Three threads per program: the reader reads the console into a bounded buffer, the
// waiter waits for the program's end, and the pump sends what the buffer holds as one message at a
// time. A message goes as soon as there is output after a pause, and grows by what came while the
// one before was on its way; while output streams it waits a moment for a whole batch. When the page
// is behind, the pump waits for room, the buffer fills, the reader stops reading and the program
// blocks on its writes, as it would on a real terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/channel.h"
#include "core/error.h"
#include "platform/pty.h"

namespace tarnwick::term {

// Output read but not yet sent, per program (its streams together).
inline constexpr std::size_t output_buffer_size = 256 * 1024;
// Bytes of output in one message at most.
inline constexpr std::size_t batch_limit = 64 * 1024;
// While output streams (the message before went out less than this long ago), a message waits this
// long at most for more to come, up to `batch_limit`: a flood leaves in a few large messages instead
// of one a read, while the first byte after a pause still goes at once.
inline constexpr auto gather_window = std::chrono::milliseconds(2);
// Output still taken after the program has ended.
inline constexpr auto exit_drain = std::chrono::milliseconds(250);

// Output a page may hold that it has not drawn yet, in UTF-16 code units (what the page's string
// lengths count), and how long a page that holds a whole window may stay silent before it is no longer
// waited for (a window that went away without saying so). The silence counts from its last grant or
// from the moment the window filled, whichever is later: a program slow to fill the window (a busy
// machine, an agent that writes little) does not make a page that could not yet grant look gone.
inline constexpr std::uint64_t credit_window = 8 * 1024 * 1024;
inline constexpr auto credit_stall = std::chrono::seconds(10);

// The UTF-16 code units of the text a JSON string literal (quotes included) stands for.
std::uint64_t utf16_units(std::string_view literal);

// One page's word on a program's output it draws.
struct CreditGrant {
    // The page's own key (one page load, kept across its reloads), so that two pages of one window
    // are followed apart; empty: the window's label alone names the follower.
    std::string page;
    // Drawn since the last grant; zero (re)starts following.
    std::uint64_t units = 0;
    // The page stops following for now (the user cannot see it): the pump no longer waits for it.
    bool leave = false;
};

// The credit the pages that draw a program's output grant as they draw it. A page follows once it
// grants (none: only the event stream's room holds the pump back); from then on the pump waits while
// that page holds `credit_window` units (or the window given) it has not drawn, so a slow view slows its
// program down instead of being sent more than it can draw. Followers are told apart by their window
// label and page key: a window's pages all get every message, so each is owed what it was sent.
class OutputCredit {
public:
    explicit OutputCredit(std::chrono::milliseconds stall = credit_stall,
                          std::uint64_t window = credit_window)
        : stall_(stall), window_(window) {}
    // Zero units (re)starts following: what was sent before is not owed (a reloaded page).
    void grant(std::string_view follower, std::uint64_t units);
    // A page's grant, or its leave, under the follower its label and key name.
    void take(std::string_view label, const CreditGrant& grant);
    // Sent to every follower.
    void sent(std::uint64_t units);
    // Waits until every follower has room, or the deadline; whether they have.
    bool wait_for_room(std::chrono::steady_clock::time_point deadline);
    // Nobody is waited for any more (the program is killed or replaced).
    void close();

private:
    struct Follower {
        std::uint64_t owed = 0;
        std::chrono::steady_clock::time_point last_grant;
        // Since when it has held the whole window; none while it has room.
        std::optional<std::chrono::steady_clock::time_point> full_since;
    };
    bool has_room(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    std::condition_variable granted_;
    std::map<std::string, Follower, std::less<>> followers_;
    bool closed_ = false;
    std::chrono::milliseconds stall_;
    std::uint64_t window_;
};

// Where the output goes.
struct OutputTarget {
    // One message: the JSON string literal of a stretch of output (valid UTF-8; a character is never
    // cut between messages). False when it could not be sent; the pump goes on all the same.
    std::function<bool(std::string_view message_json)> send;
    // Waits until the page can take more, or the deadline; whether it can. None: never waits.
    std::function<bool(std::chrono::steady_clock::time_point deadline)> wait_for_room;
    // The pages' credit, waited on beside the room; none: never waits on it.
    std::shared_ptr<OutputCredit> credit;
};

// A channel of a window as the target: messages in order, held back while the window's event
// stream is behind.
OutputTarget channel_target(app::Channel channel, std::shared_ptr<OutputCredit> credit = nullptr);

// How the waiter saw the program end: its status, or the error of waiting for it.
struct ProgramEnd {
    std::optional<platform::ExitStatus> status;
    std::error_code wait_error;
};

struct PumpHooks {
    // On the waiter thread, once, once the program has ended (before the pump's last message).
    std::function<void()> program_ended;
    // On the pump thread, once, after the last message: the program's exit code, or none when
    // waiting for it failed.
    std::function<void(std::optional<std::int32_t> code)> finished;
    // On the pump thread, once, after the last message and before `finished`: how it ended.
    std::function<void(const ProgramEnd& end)> ended;
};

// One output stream of a program, read by a thread of its own.
struct OutputSource {
    // Up to `size` bytes into `buffer`; 0 at the end of the stream.
    std::function<platform::SysResult<std::size_t>(char* buffer, std::size_t size)> read;
    std::string thread_name;
    // The JSON around the string literal of this stream's text in each message; none: the literal
    // alone (what a terminal sends).
    std::string before, after;
};

// A pipe's read end as a source; it is closed when its reader is done.
OutputSource pipe_source(platform::UniqueFd pipe, std::string thread_name, std::string before = {},
                         std::string after = {});

// What one pump carries: one stream (a pseudo terminal) or a pair of pipes. Messages keep the order
// in which the readers read; a message holds one stream's text only, so a change of stream ends it.
// The streams share the bound of `output_buffer_size`.
struct PumpPlan {
    std::vector<OutputSource> sources;
    // Blocks until the program ends.
    std::function<platform::SysResult<platform::ExitStatus>()> wait;
    std::string wait_thread;
    std::string pump_thread;
    // Output still taken after the program has ended.
    std::chrono::milliseconds drain = exit_drain;
    // Starts a thread of the pump (none: a detached thread); a test puts one in that fails.
    std::function<void(const std::string& name, std::function<void()> body)> start_thread;
};

// A thread of a pump that could not start: its name, and the system's cause as the code.
struct PumpThreadFailure : std::system_error {
    PumpThreadFailure(std::error_code code, std::string name)
        : std::system_error(code, name), thread(std::move(name)) {}
    std::string thread;
};

// Starts the readers, the pump and the waiter of a plan. Throws PumpThreadFailure when a thread cannot
// start: nothing more is sent then, no hook runs, and the readers already started end with their
// streams.
void start_output_pump(PumpPlan plan, OutputTarget target, PumpHooks hooks);
// The same, a thread that cannot start answered as termFailed: "failed to start waiter thread:
// <cause>" for the waiter, "failed to start output threads: <cause>" for the others.
Result<void> start_output_pump_or_fail(PumpPlan plan, OutputTarget target, PumpHooks hooks);

// Starts the reader, waiter and pump of a program started on `pty`; `name` goes into the threads'
// names. Throws std::system_error when a thread cannot start (those already started end with the
// pseudo terminal).
void start_output_pump(std::shared_ptr<platform::Pty> pty, OutputTarget target, PumpHooks hooks,
                       const std::string& name);

}  // namespace tarnwick::term
