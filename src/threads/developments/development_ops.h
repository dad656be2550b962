// The project side of developments: creating one, wrapping a loose thread into one, and deleting
// one, at once when it holds nothing or through the deletion worker when it has threads or roots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "core/poison_lock.h"
#include "projects/governance_cache.h"
#include "projects/registry.h"
#include "threads/delete_queue.h"
#include "threads/deletion.h"
#include "threads/developments.h"
#include "threads/registry.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// The developments being deleted; an id in it cannot be deleted again until it leaves.
class DevelopmentsDeleting {
public:
    // developmentAlreadyDeleting when it is there already; poisoned when the lock is.
    Result<void> begin(std::string_view id);
    void end(std::string_view id);
    bool contains(std::string_view id);

private:
    app::Guarded<std::set<std::string, std::less<>>> ids_;
};

inline constexpr std::string_view kDevelopmentDeleteFinished = "development_delete_finished";

struct NewDevelopment {
    std::string project_id;
    std::string name;
    std::string description;
    std::optional<std::string> artifact;
    std::optional<std::uint64_t> task;
};

// A launched development (one with roots) that a task of the general list names as realised by it.
struct TaskDevelopment {
    std::string label;  // its name, or its id when the name is blank
    std::string id;
    std::string name;
};
// Nothing when the task is not in the general list, names no development, or no launched
// development has that id; the errors of the register's folder and of the listing.
Result<std::optional<TaskDevelopment>> task_development_conflict(std::uint64_t task,
                                                                 const fs::path& developments_folder);

// Under the operations lock: the project must have a stored state, be open, not have the task at
// work in a launched development, and be governed; a new record (name and description as given,
// the artifact trimmed and left out when blank, the task only checked) is written and its id added
// to the project's developmentIds. A record written before a failed save of the state stays.
Result<Development> create_development(projects::ProjectRegistry& projects, projects::Cache& governance,
                                       const NewDevelopment& request);

// The loose thread becomes the one member of a new development whose roots are its own; the
// thread keeps them.
struct WrappedThread {
    Development development;
    ThreadRecord thread;
};
ordered_json to_json(const WrappedThread& wrapped);
// The role of the wrap: the thread's own, or the one asked when the thread has none.
Result<std::string> settle_role(const std::optional<std::string>& thread_role,
                                const std::optional<std::string>& requested);
Result<WrappedThread> wrap_thread_into_development(projects::ProjectRegistry& projects,
                                                   ThreadRegistry& threads, std::string_view project_id,
                                                   std::string_view thread_id,
                                                   const std::optional<std::string>& role);

// Takes the id out of the project's developmentIds and removes the record file, if any.
Result<void> unlink_development_from_project(projects::ProjectRegistry& projects, std::string_view project_id,
                                             std::string_view development_id);

// The body of `development_delete`: immediate for a development with no record, roots or threads;
// otherwise queued for the worker.
Result<void> request_development_deletion(projects::ProjectRegistry& projects, DevelopmentsDeleting& deleting,
                                          DeleteQueue& queue, std::string_view project_id,
                                          std::string_view development_id, bool confirm_dirty,
                                          bool confirm_unmerged, const EmitEvent& emit);

struct DevelopmentDeletionReport {
    std::vector<std::string> thread_ids;
    std::vector<std::string> left_behind;
};
// Refuses while work would be lost unless confirmed; stops the role threads' work, removes the
// worktrees and branches, the threads' records and the development's record.
Result<DevelopmentDeletionReport> delete_development(ThreadRegistry& threads, const fs::path& threads_folder,
                                                     const fs::path& developments_folder,
                                                     const Development& development, bool confirm_dirty,
                                                     bool confirm_unmerged, const StopThreadWork& stop_work);

// The worker's step: destroys, unlinks, announces, and ends with development_delete_finished.
void finish_development_deletion(ThreadRegistry& threads, projects::ProjectRegistry& projects,
                                 DevelopmentsDeleting& deleting, const DevelopmentDeletionJob& job,
                                 const StopThreadWork& stop_work, const EmitEvent& emit);

// At start, once the deletion worker runs: each development record that cannot be read is set
// aside as "<id>.json.broken-<UTC stamp>" and logged, never read again as a record nor written
// over; each deletion an earlier run marked and did not end is queued again with the answers given
// then (a refusal now leaves the development marked, for the user to delete again). Answers the ids
// queued.
std::vector<std::string> resume_marked_development_deletions(DevelopmentsDeleting& deleting,
                                                             DeleteQueue& queue);

}  // namespace tarnwick::threads
