// The thread registry: every thread record of the catalog in memory, so commands never read the
// threads folder to find a thread. Three parts, each behind its own lock: the threads, the catalog's
// problems and the ids whose deletion is under way. Lock order: the threads before either other.
//
// The registry never writes files: the operations that change a record write its file first and
// then bring the registry in step through the changes below.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/poison_lock.h"
#include "git/merge_state.h"
#include "threads/record.h"
#include "threads/source.h"

namespace tarnwick::threads {

// The merge state is the git layer's; the thread code names it as its own.
using git::AheadOf;
using git::branch_merge_state;
using git::BranchGone;
using git::MergedInto;
using git::MergeState;
using git::MergeUnknown;

// A thread file of the last catalog load that could not be read or parsed.
struct CatalogProblem {
    std::string file;  // the file's stem
    std::string path;
    std::string message;

    bool operator==(const CatalogProblem&) const = default;
};

class ThreadRegistry : public ThreadSource {
public:
    ThreadRegistry() = default;
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

    // A copy of the first record with this id (ids compare as exact bytes); threadNotFound, poisoned.
    Result<ThreadRecord> get_thread(std::string_view id) const override;
    // Copies of all records in list order; poisoned.
    Result<std::vector<ThreadRecord>> list_threads() const override;
    // The problems of the last catalog load; poisoned.
    Result<std::vector<CatalogProblem>> problems() const;

    // ---- Keeping the list in step with the files ----
    // Appends a copy at the end (a thread created since the last load).
    Result<void> append_thread(const ThreadRecord& record);
    // Replaces the first record with the record's id; appends it when there is none.
    Result<void> replace_or_append_thread(const ThreadRecord& record);
    // Replaces the first record with the record's id; answers false (and adds nothing) when there is none.
    Result<bool> replace_thread(const ThreadRecord& record);
    // Sets only the name of the first record with this id; nothing when there is none.
    Result<void> set_thread_name(std::string_view id, const std::string& name);
    // Removes every record with this id.
    Result<void> remove_thread(std::string_view id);

    // ---- The catalog load ----
    // Replaces the threads and the problems (thread lock, then problem lock) and answers the ids of the
    // records that appeared, disappeared or changed (field by field), in byte order without duplicates.
    Result<std::vector<std::string>> replace_catalog(std::vector<ThreadRecord> threads,
                                                     std::vector<CatalogProblem> problems);

    // ---- The deleting set ----
    // threadNotFound when no record has the id, threadAlreadyDeleting when it is marked already.
    Result<void> mark_thread_deleting(std::string_view id);
    // Whether the id is marked; no when the set's lock is poisoned.
    bool thread_is_deleting(std::string_view id) const;
    // Takes the id out of the set (a missing id is no error).
    void unmark_thread_deleting(std::string_view id);
    // How many deletions are under way; 0 when the set's lock is poisoned.
    std::size_t threads_being_deleted() const;

    // Held around a read-change-write of one existing record (rename, added root, development move,
    // work state, a deletion's mark and its removal of the record) so two of them never start from
    // the same copy and lose one change. Taken before any other.
    std::unique_lock<std::mutex> hold_record_changes() {
        ++record_changes_waiting_;
        std::unique_lock held(record_changes_);
        --record_changes_waiting_;
        return held;
    }
    // How many wait for that hold now: for a test to know a change is queued behind the one in hand.
    int record_changes_waiting() const { return record_changes_waiting_.load(); }

private:
    std::mutex record_changes_;
    std::atomic<int> record_changes_waiting_{0};
    app::Guarded<std::vector<ThreadRecord>> threads_;
    app::Guarded<std::vector<CatalogProblem>> problems_;
    app::Guarded<std::set<std::string, std::less<>>> deleting_;
};

// "<repo> (<n> commits sin integrar)" for each root with unmerged commits and "<repo> (no se pudo
// comprobar: <reason>)" for each root whose check failed, in root order; nothing for the others.
std::vector<std::string> unmerged_root_lines(const std::vector<std::pair<std::string, MergeState>>& outcomes);

}  // namespace tarnwick::threads
