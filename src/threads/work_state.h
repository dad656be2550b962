// A thread's work state (`state` in its record): recomputed from what this run knows about the
// thread (its session, its agent, its development's governance) and its `startedAt`, stored in the
// record and announced with `thread_state_changed`. The facts live in memory only.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "threads/announce.h"
#include "threads/record.h"
#include "threads/registry.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {

inline constexpr std::string_view kThreadStateChanged = "thread_state_changed";

struct ThreadFacts {
    bool session_seen = false;
    bool session_ended = false;
    bool agent_absent = false;
    bool start_recorded = false;
    std::optional<bool> governance_done;  // none: unknown
    bool operator==(const ThreadFacts&) const = default;
};

// The state rule: the first of done (governance), startedAt (progress or stopped), never started,
// live session (not_started), stopped.
ThreadState thread_state_from_facts(const ThreadFacts& facts, bool live_session,
                                    const std::optional<ThreadState>& stored, bool has_started_at);

class WorkFacts {
public:
    // Whether a session is registered under the thread id; the sessions area binds it.
    using SessionTest = std::function<bool(std::string_view thread_id)>;
    // Told of every record this writes, so the registry's copy (what threads_list answers) follows.
    using RecordWritten = std::function<void(const ThreadRecord& record)>;
    // Held around each read-change-write of a record (the registry's hold of record changes).
    using RecordHold = std::function<std::unique_lock<std::mutex>()>;

    explicit WorkFacts(EmitEvent emit = app::events::app_events()) : emit_(std::move(emit)) {}
    WorkFacts(const WorkFacts&) = delete;
    WorkFacts& operator=(const WorkFacts&) = delete;

    void set_session_test(SessionTest test);
    void set_record_written(RecordWritten written);
    void set_record_hold(RecordHold hold);
    // The facts; the defaults when the thread has none.
    ThreadFacts facts(std::string_view id) const;
    // Changes (creating) one entry under the lock; nothing else runs under it.
    void change(std::string_view id, const std::function<void(ThreadFacts&)>& fn);

    // sessionSeen only; no announcement.
    void set_live_quiet(std::string_view id);
    // sessionSeen, and sessionEnded and agentAbsent cleared; then the state is refreshed.
    void set_live(std::string_view id);
    // The session ended: sessionSeen and sessionEnded set; then the state is refreshed.
    void end_work(std::string_view id);
    // The agent came or went; then the state is refreshed.
    void set_agent_present(std::string_view id, bool present);
    // Recomputes, stores and announces the thread's state; failures are logged.
    void refresh(std::string_view id);
    // Real input reached the thread's session: stamps startedAt once per thread.
    void record_first_use(std::string_view id);
    // Where the records are; the maker's `threads` folder unless a test sets it.
    void set_threads_folder(std::filesystem::path folder);

private:
    std::optional<std::filesystem::path> threads_folder() const;
    bool live_session(std::string_view id, const ThreadFacts& facts) const;
    void tell_written(const ThreadRecord& record) const;
    // Not held when no hold is set.
    std::unique_lock<std::mutex> hold_record() const;

    EmitEvent emit_;
    mutable std::mutex mutex_;
    std::map<std::string, ThreadFacts, std::less<>> table_;
    SessionTest session_test_;
    RecordWritten record_written_;
    RecordHold record_hold_;
    std::optional<std::filesystem::path> threads_folder_;
};

// Writes the new state when it differs from the stored one; answers the record written, else none.
// `live_session` is asked once the record is read.
std::optional<ThreadRecord> store_work_state(const std::filesystem::path& threads_folder, std::string_view id,
                                             const ThreadFacts& facts,
                                             const std::function<bool()>& live_session);

// Every record the facts write replaces the registry's copy, each read-change-write under the
// registry's hold of record changes.
void keep_registry_in_step(WorkFacts& facts, ThreadRegistry& registry);

// Every record left at `progress` stored as `stopped`: no session outlives the program. Answers the
// ids stopped, in listing order; a folder that cannot be read stops none.
std::vector<std::string> stop_threads_at_boot(const std::filesystem::path& threads_folder);

enum class StampOutcome { stamped, already, not_possible };
// `written` gets the record when it was stamped.
StampOutcome stamp_thread_started(const std::filesystem::path& threads_folder, std::string_view id,
                                  ThreadRecord* written = nullptr);

}  // namespace tarnwick::threads
