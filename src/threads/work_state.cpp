/*
 * Derives a thread's work state from what is known of its sessions, and carries a change to the
 * record file, the registry's copy and the listeners. WorkFacts holds the facts per thread in a
 * table under mutex_; an event alters them through `change`, then refresh computes the state,
 * writes the file, tells the registry and at last emits the change. The session, written and hold
 * callbacks are copied out under mutex_ and called without it, so they may use this object. Until
 * a hold and a written callback are set, writes go on without them.
 */
#include "threads/work_state.h"

#include <nlohmann/json.hpp>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "threads/listing.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {

ThreadState thread_state_from_facts(const ThreadFacts& facts, bool live_session,
                                    const std::optional<ThreadState>& stored, bool has_started_at) {
    // Order matters: finished governance wins over everything, even a live session. After that a
    // start stamp allows just progress or stopped, so a started thread never goes back to
    // not_started.
    if (facts.governance_done == true) return ThreadState::done;
    if (has_started_at) return live_session ? ThreadState::progress : ThreadState::stopped;
    // Without a stamp, a thread no session was seen for stays not_started unless its record stores
    // another state; stored as progress with no session live, it comes out stopped.
    if (!facts.session_seen && (!stored || *stored == ThreadState::not_started))
        return ThreadState::not_started;
    // A live session alone is not yet work: progress needs the stamp that record_first_use writes.
    if (live_session) return ThreadState::not_started;
    return ThreadState::stopped;
}

std::optional<ThreadRecord> store_work_state(const std::filesystem::path& threads_folder, std::string_view id,
                                             const ThreadFacts& facts,
                                             const std::function<bool()>& live_session) {
    auto record = read_thread_record(threads_folder, id);
    if (!record) return std::nullopt;
    const ThreadState next =
        thread_state_from_facts(facts, live_session(), record->state, record->started_at.has_value());
    // A record without a state counts as not_started, so working out not_started for it writes
    // nothing. An unchanged state is answered like a failed read or write, so the caller announces
    // only states that reached the file.
    if (next == record->state.value_or(ThreadState::not_started)) return std::nullopt;
    set_thread_state(*record, next);
    if (auto written = write_thread_record(threads_folder, id, *record); !written) {
        app::log_error("[state] could not write the work state of '" + std::string(id) +
                       "': " + written.error().message());
        return std::nullopt;
    }
    return record;
}

std::vector<std::string> stop_threads_at_boot(const std::filesystem::path& threads_folder) {
    std::vector<std::string> stopped;
    auto listing = list_threads_sorted(threads_folder);
    if (!listing) return stopped;
    for (auto& record : listing->threads) {
        if (record.state != ThreadState::progress) continue;
        set_thread_state(record, ThreadState::stopped);
        if (auto written = write_thread_record(threads_folder, record.id, record); !written) {
            app::log_error("[state] '" + record.id +
                           "' could not be stopped at boot: " + written.error().message());
            // One failed write leaves that id out of the answer and does not keep the others from
            // being stopped.
            continue;
        }
        stopped.push_back(record.id);
    }
    return stopped;
}

StampOutcome stamp_thread_started(const std::filesystem::path& threads_folder, std::string_view id,
                                  ThreadRecord* written) {
    auto record = read_thread_record(threads_folder, id);
    if (!record) return StampOutcome::not_possible;
    // An existing stamp is never overwritten; `already` and `stamped` both mean that the file has
    // one.
    if (record->started_at) return StampOutcome::already;
    record->started_at = app::current_utc_stamp();
    if (auto written = write_thread_record(threads_folder, id, *record); !written) {
        app::log_error("[state] could not record that '" + std::string(id) +
                       "' started: " + written.error().message());
        return StampOutcome::not_possible;
    }
    // Outside the if above, `written` is the caller's pointer again, not the result of the write;
    // null means the caller wants no copy.
    if (written) *written = *record;
    return StampOutcome::stamped;
}

void WorkFacts::set_session_test(SessionTest test) {
    std::lock_guard lock(mutex_);
    session_test_ = std::move(test);
}

void WorkFacts::set_record_written(RecordWritten written) {
    std::lock_guard lock(mutex_);
    record_written_ = std::move(written);
}

void WorkFacts::tell_written(const ThreadRecord& record) const {
    RecordWritten written;
    {
        std::lock_guard lock(mutex_);
        written = record_written_;
    }
    if (written) written(record);
}

void WorkFacts::set_record_hold(RecordHold hold) {
    std::lock_guard lock(mutex_);
    record_hold_ = std::move(hold);
}

std::unique_lock<std::mutex> WorkFacts::hold_record() const {
    RecordHold hold;
    {
        std::lock_guard lock(mutex_);
        hold = record_hold_;
    }
    // With no hold set, the empty lock guards nothing and the caller goes on.
    return hold ? hold() : std::unique_lock<std::mutex>();
}

void keep_registry_in_step(WorkFacts& facts, ThreadRegistry& registry) {
    // The registry is captured by reference, so it must outlive the use of both callbacks. A
    // replace_thread answer of false, for a record no longer listed, is not logged; only a failed
    // lock is.
    facts.set_record_written([&registry](const ThreadRecord& record) {
        if (auto replaced = registry.replace_thread(record); !replaced)
            app::log_error("[state] the listed copy of '" + record.id +
                           "' keeps its old state: " + replaced.error().message());
    });
    facts.set_record_hold([&registry] { return registry.hold_record_changes(); });
}

void WorkFacts::set_threads_folder(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    threads_folder_ = std::move(folder);
}

ThreadFacts WorkFacts::facts(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto found = table_.find(id);
    return found == table_.end() ? ThreadFacts{} : found->second;
}

void WorkFacts::change(std::string_view id, const std::function<void(ThreadFacts&)>& fn) {
    std::lock_guard lock(mutex_);
    auto found = table_.find(id);
    // The first change for an id creates its entry, while `facts` answers defaults for an unknown
    // id without adding one. The callback runs with mutex_ held, so it should touch only the facts
    // it is given.
    if (found == table_.end()) found = table_.emplace(std::string(id), ThreadFacts{}).first;
    fn(found->second);
}

void WorkFacts::set_live_quiet(std::string_view id) {
    // No refresh follows, and earlier ended or absent marks stay, so the file keeps its state.
    change(id, [](ThreadFacts& f) { f.session_seen = true; });
}

void WorkFacts::set_live(std::string_view id) {
    change(id, [](ThreadFacts& f) {
        f.session_seen = true;
        f.session_ended = false;
        f.agent_absent = false;
    });
    refresh(id);
}

void WorkFacts::end_work(std::string_view id) {
    change(id, [](ThreadFacts& f) {
        f.session_seen = true;
        f.session_ended = true;
    });
    refresh(id);
}

void WorkFacts::set_agent_present(std::string_view id, bool present) {
    change(id, [present](ThreadFacts& f) { f.agent_absent = !present; });
    refresh(id);
}

std::optional<std::filesystem::path> WorkFacts::threads_folder() const {
    {
        std::lock_guard lock(mutex_);
        if (threads_folder_) return threads_folder_;
    }
    auto folder = app::threads_dir();
    if (!folder) return std::nullopt;
    return *folder;
}

bool WorkFacts::live_session(std::string_view id, const ThreadFacts& facts) const {
    if (facts.session_ended || facts.agent_absent) return false;
    SessionTest test;
    {
        std::lock_guard lock(mutex_);
        test = session_test_;
    }
    return test && test(id);
}

void WorkFacts::refresh(std::string_view id) {
    auto folder = threads_folder();
    if (!folder) {
        app::log_error("[state] no catalog directory; '" + std::string(id) + "' keeps what it had");
        return;
    }
    const ThreadFacts now = facts(id);
    std::optional<ThreadRecord> changed;
    {
        // Read, written and listed under the hold: a deletion's mark or its removal of the record
        // comes wholly before or after, never between.
        auto held = hold_record();
        // The session is asked once the record is read, so the state written is that moment's.
        changed = store_work_state(*folder, id, now, [&] { return live_session(id, now); });
        if (changed) tell_written(*changed);
    }
    if (!changed) return;
    nlohmann::ordered_json payload = {{"threadId", std::string(id)}, {"state", to_text(*changed->state)}};
    if (!emit_) return;
    if (auto sent = emit_(kThreadStateChanged, payload.dump()); !sent)
        app::log_error("[state] thread_state_changed could not be emitted: " + sent.error());
}

void WorkFacts::record_first_use(std::string_view id) {
    if (facts(id).start_recorded) return;
    auto folder = threads_folder();
    if (!folder) return;
    ThreadRecord stamped;
    StampOutcome outcome;
    {
        auto held = hold_record();
        outcome = stamp_thread_started(*folder, id, &stamped);
        if (outcome == StampOutcome::stamped) tell_written(stamped);
    }
    // start_recorded stays unset after a failure, so the next use tries again.
    if (outcome == StampOutcome::not_possible) return;
    change(id, [](ThreadFacts& f) { f.start_recorded = true; });
    // The hold has to be released by now: refresh takes it again, and one thread cannot lock a
    // std::mutex twice. With `already` the file was left as it was, so no refresh follows.
    if (outcome == StampOutcome::stamped) refresh(id);
}

}  // namespace tarnwick::threads
