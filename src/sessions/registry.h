// The live agent sessions, one per thread at most, keyed by the thread id. A session is the agent
// program in a pseudo terminal; on Linux its session and process groups stand in for the job
// object, so a kill reaches every process started on its terminal, grandchildren included.
//
// The registry's lock guards the map only: writes to a terminal and waits for an end happen after
// it is released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/poison_lock.h"
#include "platform/pty.h"
#include "sessions/gate.h"
#include "sessions/input.h"
#include "term/kept_output.h"
#include "term/output_pump.h"

namespace tarnwick::sessions {

// What the session shares with its event sink: both outlive each other.
struct SessionFlags {
    std::atomic<bool> used{false};   // the user's first real input was written
    std::atomic<bool> muted{false};  // being replaced: its end is not reported
};

class TerminalSession {
public:
    TerminalSession(std::string id, std::shared_ptr<platform::Pty> pty,
                    std::shared_ptr<std::atomic<bool>> exited, std::shared_ptr<SessionFlags> flags,
                    std::string profile_id = {});
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    const std::string& id() const { return id_; }
    // The launch profile the agent runs with, which a page opened later must show.
    const std::string& profile_id() const { return profile_id_; }
    pid_t pid() const { return pty_->pid(); }
    const std::shared_ptr<SessionFlags>& flags() const { return flags_; }
    const std::shared_ptr<platform::Pty>& pty() const { return pty_; }
    bool exited() const { return exited_->load(); }
    // Present only when the launch profile declares a start-up screen; set before the output flows.
    const std::shared_ptr<SessionGate>& gate() const { return gate_; }
    void set_gate(std::shared_ptr<SessionGate> gate) { gate_ = std::move(gate); }
    // What the pages that draw its output grant; its pump waits on it.
    const std::shared_ptr<term::OutputCredit>& credit() const { return credit_; }
    // Its recent output and modes, for a view that attaches later.
    const std::shared_ptr<term::KeptOutput>& kept() const { return kept_; }

    // SIGKILL to every process group of the terminal's session; may be applied more than once.
    void kill();
    // SIGHUP (and SIGCONT) to every process of its terminal, as a terminal's close does.
    void hang_up();
    // The same for every process of its terminal but the program itself.
    void hang_up_all_but_leader();
    // Kills again, then releases the terminal on a thread "pty-close-<id>".
    void close();
    // Whether the program was seen to end by the deadline.
    bool wait_exit(std::chrono::steady_clock::time_point deadline) const;
    // Whether the program and every other process that has its terminal were seen gone by the
    // deadline; `but_leader`: every one but the program itself (or the program ended).
    bool wait_gone(std::chrono::steady_clock::time_point deadline, bool but_leader = false) const;

private:
    std::string id_;
    std::string profile_id_;
    std::shared_ptr<platform::Pty> pty_;
    std::shared_ptr<std::atomic<bool>> exited_;
    std::shared_ptr<SessionFlags> flags_;
    std::shared_ptr<SessionGate> gate_;
    std::shared_ptr<term::OutputCredit> credit_ = std::make_shared<term::OutputCredit>();
    std::shared_ptr<term::KeptOutput> kept_ = std::make_shared<term::KeptOutput>();
    std::atomic<bool> closed_{false};
};

// Closings still under way, process-wide.
int closing_sessions();

// The rule for terminal reports: a text made only of complete control sequences (ESC "[" ...) and
// string sequences (ESC P, X, ], ^ or _ ... BEL or ESC "\") is not real input.
bool is_terminal_reports(std::string_view text);

class SessionRegistry {
public:
    SessionRegistry() = default;
    ~SessionRegistry();
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    // sessionExists (the new one is closed, the running one stays), poisoned.
    Result<void> register_session(std::shared_ptr<TerminalSession> session);
    Result<bool> session_used(std::string_view id);
    std::size_t session_count();
    bool exists(std::string_view id);
    Result<std::shared_ptr<TerminalSession>> find(std::string_view id);
    // Removes, kills and closes; sessionNotFound, poisoned.
    Result<void> kill_session(std::string_view id);
    // Removes, kills, waits up to 2 s for the end, closes; whether it ended in time.
    Result<bool> stop_session(std::string_view id);
    // Marks the session so its end is not reported; an unknown one is ignored.
    void mark_stopping(std::string_view id);
    // Removes every session, hangs each up, gives them all 1 s together to end, kills and closes
    // what is left; waits up to 2 s in all.
    void shutdown_sessions();

    struct Written {
        bool first_real_input = false;
    };
    // Writes to the session's terminal outside the lock; sessionNotFound when it is gone or closed.
    // The user's own input reopens a gate held "timeout" or "dialog".
    Result<Written> write(std::string_view id, std::string_view data);
    // What was typed into the session that its program has not read yet; sessionNotFound when it is
    // gone or closed, ptyError when the terminal cannot be looked at.
    Result<std::size_t> unread_input(std::string_view id);
    // The processes of the session's terminal; sessionNotFound when it is gone or closed.
    Result<std::vector<platform::ProcessEntry>> attached_processes(std::string_view id);
    // The gate's screen first, then the terminal.
    Result<void> resize(std::string_view id, std::uint16_t cols, std::uint16_t rows);
    // The session's gate, none without one; sessionNotFound, poisoned.
    Result<std::shared_ptr<SessionGate>> gate(std::string_view id);

    std::vector<std::string> ids();
    // What the threads' one writer keeps between sends; it outlives each thread's sessions.
    InputLedger& inputs() { return inputs_; }

    struct Running {
        std::string id;
        std::string profile_id;
    };
    // The sessions whose program has not ended, by thread id.
    std::vector<Running> running();

private:
    app::Guarded<std::map<std::string, std::shared_ptr<TerminalSession>, std::less<>>> sessions_;
    InputLedger inputs_;
};

}  // namespace tarnwick::sessions
