/*
 * Keeps the running terminal sessions by id and carries input, resizing and the ways of ending to
 * them. Each call looks the session up under the map's lock, takes a shared pointer and works on
 * it with the lock released, so slow terminal work does not block other sessions. Ending one takes
 * it out of the map first, then kills its processes, then closes the terminal on a detached
 * thread. A process-wide count of those closings lets the shutdown wait for them within a fixed
 * time.
 */
#include "sessions/registry.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "core/error_log.h"

namespace tarnwick::sessions {

namespace {

// Counts terminals being closed across the whole process, not per registry.
std::atomic<int> g_closing{0};
constexpr auto kStopWait = std::chrono::seconds(2);
// The exit's whole wait: the agents' grace after the hang-up, then the closings.
constexpr auto kShutdownWait = std::chrono::milliseconds(2000);
// How long every agent together is given to end on the hang-up before what is left is killed.
constexpr auto kHangUpGrace = std::chrono::milliseconds(1000);

// How long a string sequence may run before it no longer counts as a report.
bool complete_sequence(std::string_view text, std::size_t& i) {
    // Moves i past one whole escape sequence; on false i is unchanged. The test is by shape: in
    // ESC "[12;5R" the parameters run from index 2 to 5, 'R' at 6 is the final byte and i becomes
    // 7.
    if (i + 1 >= text.size()) return false;
    const char kind = text[i + 1];
    if (kind == '[') {
        std::size_t j = i + 2;
        while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x20 &&
               static_cast<unsigned char>(text[j]) <= 0x3F)
            ++j;
        if (j >= text.size()) return false;
        const auto final_byte = static_cast<unsigned char>(text[j]);
        if (final_byte < 0x40 || final_byte > 0x7E) return false;
        i = j + 1;
        return true;
    }
    // The string sequences end at BEL or at ESC and a backslash. One that is cut off before its
    // end does not count.
    if (kind == 'P' || kind == 'X' || kind == ']' || kind == '^' || kind == '_') {
        for (std::size_t j = i + 2; j < text.size(); ++j) {
            if (text[j] == '\a') {
                i = j + 1;
                return true;
            }
            if (text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\') {
                i = j + 2;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool is_terminal_reports(std::string_view text) {
    if (text.empty()) return false;
    std::size_t i = 0;
    // The text must be made of whole sequences to its last byte: ESC "[I" followed by "x" is not a
    // report. Each success moves i on, so the loop ends.
    while (i < text.size()) {
        if (text[i] != '\x1b' || !complete_sequence(text, i)) return false;
    }
    return true;
}

int closing_sessions() { return g_closing.load(); }

TerminalSession::TerminalSession(std::string id, std::shared_ptr<platform::Pty> pty,
                                 std::shared_ptr<std::atomic<bool>> exited,
                                 std::shared_ptr<SessionFlags> flags, std::string profile_id)
    : id_(std::move(id)),
      profile_id_(std::move(profile_id)),
      pty_(std::move(pty)),
      exited_(std::move(exited)),
      flags_(std::move(flags)) {}

// Ends the processes but leaves the terminal open and the session in whatever map holds it. A
// failure is logged, not returned, so callers go on with their closing.
void TerminalSession::kill() {
    // A delivery waiting for the agent is released held "exited".
    if (gate_) gate_->stop();
    // What is left of its output goes out without waiting for a page.
    credit_->close();
    if (auto killed = pty_->kill(); !killed)
        app::log_error("[pty] the process group could not be ended for " + id_ + ": " +
                       killed.error().message());
}

void TerminalSession::hang_up() { pty_->hang_up(); }

void TerminalSession::hang_up_all_but_leader() { pty_->hang_up_all_but_leader(); }

void TerminalSession::close() {
    kill();
    // The kill above is repeated on each call, but the terminal is handed over for closing once.
    if (closed_.exchange(true)) return;
    // Counted before the thread exists, so a shutdown that looks in between does not take zero for
    // "all closed".
    g_closing.fetch_add(1);
    try {
        // The thread holds the terminal by its own shared pointer, so the session object may be
        // destroyed while the close is still running.
        std::thread([pty = pty_, name = "pty-close-" + id_] {
            platform::set_thread_name(name);
            pty->close();
            g_closing.fetch_sub(1);
        }).detach();
    } catch (const std::exception&) {
        // No thread could be started, so the close runs here and the caller waits for it.
        pty_->close();
        g_closing.fetch_sub(1);
    }
}

// Waits until the session's processes are gone, or with but_leader until only the leader is left.
// The deadline is a point in time, not a length, so one value can be shared by a row of sessions.
bool TerminalSession::wait_gone(std::chrono::steady_clock::time_point deadline, bool but_leader) const {
    const pid_t leader = pty_->pid();
    const auto left = [&] {
        // Once the leader has exited, processes may still be attached to the terminal, and both
        // modes wait for them too.
        if (exited_->load()) return !pty_->attached_processes().empty();
        if (!but_leader) return true;
        return std::ranges::any_of(pty_->attached_processes(),
                                   [&](const platform::ProcessEntry& e) { return e.pid != leader; });
    };
    // The state is tested before the clock, so a session already gone gives true even when the
    // deadline has passed.
    while (left()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Looks at the exit flag alone; processes still attached to the terminal do not hold it up.
bool TerminalSession::wait_exit(std::chrono::steady_clock::time_point deadline) const {
    while (!exited_->load()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

SessionRegistry::~SessionRegistry() { shutdown_sessions(); }

Result<void> SessionRegistry::register_session(std::shared_ptr<TerminalSession> session) {
    auto inserted = sessions_.change([&](auto& map) { return map.emplace(session->id(), session).second; });
    // On either failure the new session is closed here, so its processes do not run on without an
    // entry. A session already registered under the id stays as it was.
    if (!inserted) {
        session->close();
        return std::unexpected(inserted.error());
    }
    if (!*inserted) {
        session->close();
        return std::unexpected(errors::session_exists(session->id()));
    }
    return {};
}

Result<bool> SessionRegistry::session_used(std::string_view id) {
    auto found = find(id);
    if (!found) return std::unexpected(found.error());
    return (*found)->flags()->used.load();
}

// This and the lookups below that return plain values treat a map that cannot be used as empty, so
// zero or an empty list can also mean that.
std::size_t SessionRegistry::session_count() {
    return sessions_.use([](const auto& map) { return map.size(); }).value_or(0);
}

bool SessionRegistry::exists(std::string_view id) {
    return sessions_.use([&](const auto& map) { return map.contains(id); }).value_or(false);
}

std::vector<std::string> SessionRegistry::ids() {
    return sessions_
        .use([](const auto& map) {
            std::vector<std::string> out;
            for (const auto& [id, _] : map) out.push_back(id);
            return out;
        })
        .value_or(std::vector<std::string>{});
}

std::vector<SessionRegistry::Running> SessionRegistry::running() {
    return sessions_
        .use([](const auto& map) {
            std::vector<Running> out;
            for (const auto& [id, session] : map)
                if (session && !session->exited()) out.push_back({id, session->profile_id()});
            return out;
        })
        .value_or(std::vector<Running>{});
}

Result<std::shared_ptr<TerminalSession>> SessionRegistry::find(std::string_view id) {
    // The pointer is copied out under the lock, so the session stays alive for the caller even if
    // another thread removes it right after.
    auto found = sessions_.use([&](const auto& map) -> std::shared_ptr<TerminalSession> {
        auto it = map.find(id);
        return it == map.end() ? nullptr : it->second;
    });
    if (!found) return std::unexpected(found.error());
    if (!*found) return std::unexpected(errors::session_not_found(std::string(id)));
    return *found;
}

Result<void> SessionRegistry::kill_session(std::string_view id) {
    // Finding and removing are one step under the lock: of two callers ending the same session,
    // one gets it and the other sessionNotFound.
    auto removed = sessions_.change([&](auto& map) -> std::shared_ptr<TerminalSession> {
        auto it = map.find(id);
        if (it == map.end()) return nullptr;
        auto session = it->second;
        map.erase(it);
        return session;
    });
    if (!removed) return std::unexpected(removed.error());
    if (!*removed) return std::unexpected(errors::session_not_found(std::string(id)));
    // Outside the lock: ending the session's job waits for its processes to die. Closing hands the
    // terminal to a thread of its own.
    (*removed)->kill();
    (*removed)->close();
    return {};
}

Result<bool> SessionRegistry::stop_session(std::string_view id) {
    auto removed = sessions_.change([&](auto& map) -> std::shared_ptr<TerminalSession> {
        auto it = map.find(id);
        if (it == map.end()) return nullptr;
        auto session = it->second;
        map.erase(it);
        return session;
    });
    if (!removed) return std::unexpected(removed.error());
    if (!*removed) return std::unexpected(errors::session_not_found(std::string(id)));
    auto& session = **removed;
    session.kill();
    // Unlike kill_session this waits, up to 2 seconds, for the process to exit. On false the
    // session is still out of the map and its terminal still gets closed.
    const bool ended = session.wait_exit(std::chrono::steady_clock::now() + kStopWait);
    session.close();
    return ended;
}

void SessionRegistry::mark_stopping(std::string_view id) {
    // Has to come before the session is killed or stopped, since those take it out of the map and
    // it could no longer be found. An unknown id is passed silently.
    if (auto found = find(id)) (*found)->flags()->muted.store(true);
}

void SessionRegistry::shutdown_sessions() {
    std::vector<std::shared_ptr<TerminalSession>> all;
    auto taken = sessions_.change([&](auto& map) {
        // The map is emptied in one step and the waiting is done outside its lock. A second call,
        // such as the destructor's after an explicit shutdown, finds no sessions and only waits
        // for open closings.
        for (auto& [_, session] : map) all.push_back(session);
        map.clear();
    });
    ignore_failure(taken, "a poisoned map still holds sessions; nothing more can be done with it here");
    // As a terminal's close does: each agent hears the hang-up at once and may release what it holds
    // (a CLI's lock on its conversation, which a kill leaves behind); what still runs after the one
    // grace shared by all of them is killed.
    const auto began = std::chrono::steady_clock::now();
    // A CLI started through a loader that waits for it (Copilot's npm loader) is hung up before
    // its loader, whose end takes the job and so the CLI with it.
    for (auto& session : all) session->hang_up_all_but_leader();
    // Both waits count from the same start: if the other processes take 700 ms to end, the leaders
    // have 300 ms left after their own hang-up.
    for (auto& session : all) session->wait_gone(began + kHangUpGrace, true);
    for (auto& session : all) session->hang_up();
    for (auto& session : all) session->wait_gone(began + kHangUpGrace);
    for (auto& session : all) {
        session->kill();
        session->close();
    }
    const auto deadline = began + kShutdownWait;
    // Closings begun earlier by other calls are waited for as well. The limit is 2 seconds from
    // the start, so if the graces used 1 second, about 1 is left here.
    while (closing_sessions() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

Result<SessionRegistry::Written> SessionRegistry::write(std::string_view id, std::string_view data) {
    auto found = find(id);
    if (!found) return std::unexpected(found.error());
    auto& session = **found;
    if (session.pty()->closed()) return std::unexpected(errors::session_not_found(std::string(id)));
    if (auto written = session.pty()->write_all(data); !written) {
        // The terminal may have been closed while the write was under way. That is reported as a
        // session that is gone, not as an I/O error.
        if (session.pty()->closed()) return std::unexpected(errors::session_not_found(std::string(id)));
        return std::unexpected(errors::io_error(written.error().message()));
    }
    Written result;
    // A terminal's own answers reach the agent like other data, but they neither mark the session
    // as used nor reopen the gate.
    if (!data.empty() && !is_terminal_reports(data)) {
        // The exchange makes this true for one write only, even when two threads send the first
        // input together.
        result.first_real_input = !session.flags()->used.exchange(true);
        if (session.gate()) session.gate()->reopen();
    }
    return result;
}

Result<std::size_t> SessionRegistry::unread_input(std::string_view id) {
    auto found = find(id);
    if (!found) return std::unexpected(found.error());
    const auto& pty = (*found)->pty();
    if (pty->closed()) return std::unexpected(errors::session_not_found(std::string(id)));
    auto unread = pty->unread_input();
    if (!unread) {
        // The same second look as in write: a close in between turns the failure into
        // sessionNotFound.
        if (pty->closed()) return std::unexpected(errors::session_not_found(std::string(id)));
        return std::unexpected(
            errors::pty_error("the terminal's input cannot be looked at: " + unread.error().message()));
    }
    return *unread;
}

Result<std::vector<platform::ProcessEntry>> SessionRegistry::attached_processes(std::string_view id) {
    auto found = find(id);
    if (!found) return std::unexpected(found.error());
    const auto& pty = (*found)->pty();
    if (pty->closed()) return std::unexpected(errors::session_not_found(std::string(id)));
    return pty->attached_processes();
}

Result<void> SessionRegistry::resize(std::string_view id, std::uint16_t cols, std::uint16_t rows) {
    auto found = find(id);
    if (!found) return std::unexpected(found.error());
    if ((*found)->pty()->closed()) return std::unexpected(errors::session_not_found(std::string(id)));
    // The gate and the kept output take rows first, while this method takes columns first: 80 by
    // 24 is passed on as (24, 80). Both have the new size before the terminal is told of it.
    if (const auto& gate = (*found)->gate()) gate->resize(rows, cols);
    (*found)->kept()->resize(rows, cols);
    if (auto resized = (*found)->pty()->resize({.rows = rows, .cols = cols}); !resized)
        return std::unexpected(errors::pty_error(resized.error().message()));
    return {};
}

Result<std::shared_ptr<SessionGate>> SessionRegistry::gate(std::string_view id) {
    auto found = find(id);
    if (!found) return std::unexpected(found.error());
    // Success may still carry an empty pointer, for a session that has no gate, so callers test it
    // as write and resize do.
    return (*found)->gate();
}

}  // namespace tarnwick::sessions
