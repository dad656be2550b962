/*
 * Creates developments, wraps a single thread into one, and deletes them. A development lives in
 * two places, a JSON record in the developments folder and an id in its project's state, and the
 * code that adds or unlinks one changes both under the project store lock. Deletion has two
 * halves: request_development_deletion marks the id and queues a job, and
 * finish_development_deletion does the removal, unlinks the id, clears the mark and announces the
 * end. A second mark, written into the record before anything is removed, lets
 * resume_marked_development_deletions queue an interrupted deletion again at the next start.
 */
#include "threads/developments/development_ops.h"

#include <algorithm>

#include "core/broken_record.h"
#include "core/error_log.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/wire.h"
#include "git/paths.h"
#include "git/runner.h"
#include "git/worktree.h"
#include "projects/development_records.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "questions/store.h"
#include "tasks/operations.h"
#include "tasks/register.h"
#include "threads/announce.h"
#include "threads/changes.h"
#include "threads/creation.h"
#include "threads/developments/development_checks.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Text of only spaces counts as not given.
bool given(const std::optional<std::string>& text) { return text && !app::trimmed(*text).empty(); }

// What the closing event of a queued deletion carries. `left_behind` can be filled on success too,
// with thread records that would not go; `thread_ids` is filled only on success.
struct DevelopmentDeleteFinished {
    std::string id;
    bool ok = false;
    std::vector<std::string> left_behind;
    std::vector<std::string> thread_ids;
};

ordered_json finished_json(const DevelopmentDeleteFinished& payload) {
    ordered_json out;
    out["id"] = payload.id;
    out["ok"] = payload.ok;
    out["leftBehind"] = payload.left_behind;
    out["threadIds"] = payload.thread_ids;
    return out;
}

// Nobody answers the questions of a development that is gone; a failure is only logged.
void withdraw_questions_of_development(std::string_view development_id) {
    if (auto withdrawn = questions::withdraw_development_questions(development_id); !withdrawn)
        app::log_error("[questions] could not withdraw those of '" + std::string(development_id) +
                       "': " + withdrawn.error().message());
}

}  // namespace

// Looks for the id and adds it inside a single change, so of two requests at the same moment only
// one gets through. Each successful begin needs one end: from the sender if the queue refuses the
// job, otherwise from finish_development_deletion.
Result<void> DevelopmentsDeleting::begin(std::string_view id) {
    auto inserted = TRY(ids_.change([&](auto& ids) { return ids.emplace(id).second; }));
    if (!inserted) return std::unexpected(errors::development_already_deleting(std::string(id)));
    return {};
}

// Ending an id that is not marked does nothing, so a job may call this without checking first.
void DevelopmentsDeleting::end(std::string_view id) {
    ignore_failure(ids_.change([&](auto& ids) {
        if (auto it = ids.find(id); it != ids.end()) ids.erase(it);
    }),
                   "a poisoned set marks nothing any more");
}

// A set that cannot be read answers false, the same as an id that is not marked.
bool DevelopmentsDeleting::contains(std::string_view id) {
    auto found = ids_.use([&](const auto& ids) { return ids.contains(id); });
    return found && *found;
}

ordered_json to_json(const WrappedThread& wrapped) {
    ordered_json out;
    out["development"] = development_to_value(wrapped.development);
    out["thread"] = to_json(wrapped.thread);
    return out;
}

// The task's `realized` field is compared with development ids. A conflict needs a development
// with that id and at least one root: if task 7 points to d1 and d1 has no roots yet, nothing is
// returned and the task may be used again; once d1 has a root, its label, id and name come back. A
// task that is not registered or not realized never conflicts.
Result<std::optional<TaskDevelopment>> task_development_conflict(std::uint64_t task,
                                                                 const fs::path& developments_folder) {
    auto file = TRY(tasks::app_task_register_path());
    auto record = tasks::find_registered_task(file, task);
    if (!record || !record->realized) return std::optional<TaskDevelopment>();
    auto listing = TRY(list_developments(developments_folder));
    for (const auto& development : listing.developments)
        if (development.id == *record->realized && development.roots && !development.roots->empty())
            return std::optional<TaskDevelopment>(
                TaskDevelopment{development_label(development), development.id, development.name});
    return std::optional<TaskDevelopment>();
}

Result<Development> create_development(projects::ProjectRegistry& projects, projects::Cache& governance,
                                       const NewDevelopment& request) {
    auto folder = TRY(app::developments_dir());
    // Taken before the state is read and held past its save; otherwise another operation could
    // save its own change in between and lose it to this one.
    auto held = TRY(projects.lock_operations());
    auto state = TRY(projects::load_project_state(request.project_id));
    if (!state) return std::unexpected(errors::project_missing(request.project_id));
    if (!TRY(projects::project_is_registered(projects, request.project_id)))
        return std::unexpected(errors::project_not_open(request.project_id));
    // The task only decides whether creation may go on; its number is not stored in the new
    // record.
    if (request.task) {
        if (auto taken = TRY(task_development_conflict(*request.task, folder)))
            return std::unexpected(errors::task_already_developing(*request.task, taken->label, taken->name));
    }
    auto model = TRY(projects::governance_model_cached(governance, state->root));
    // An empty model means the project was looked at and has no governance, which is told apart
    // from a lookup that failed.
    if (!model) return std::unexpected(errors::not_a_governance_repo(state->root));
    Development development;
    development.id = new_thread_id();
    // Name and description go in as the user gave them; only the artifact is an identifier.
    development.name = request.name;
    development.description = request.description;
    development.created_at = app::current_utc_stamp();
    if (given(request.artifact)) development.artifact = app::trimmed(*request.artifact);
    // The record is written before the project lists its id, so a failed write leaves the project
    // state untouched and no listed id points to a record that was never written.
    TRY_VOID(write_development(folder, development));
    state->development_ids.push_back(development.id);
    TRY_VOID(projects::save_project_state(*state));
    return development;
}

// A role the thread already has may be repeated but not changed. Thread "coder" with nothing asked
// gives "coder", and so does asking for "coder"; asking for "reviewer" is an error that carries
// both. A thread without a role takes the one asked for, and with none on either side the error
// carries neither.
Result<std::string> settle_role(const std::optional<std::string>& thread_role,
                                const std::optional<std::string>& requested) {
    const bool asked = given(requested);
    if (thread_role) {
        if (!asked || *requested == *thread_role) return *thread_role;
        return std::unexpected(errors::thread_role_required(thread_role, requested));
    }
    if (asked) return *requested;
    return std::unexpected(errors::thread_role_required(std::nullopt, std::nullopt));
}

namespace {

// Takes no lock: the caller must hold the project store lock from before this load until after the
// save. An id that is not listed is a success without a write, so the call can be repeated; an id
// listed twice is removed in both places.
Result<void> drop_development_id(std::string_view project_id, std::string_view development_id) {
    auto state = TRY(projects::load_project_state(project_id));
    if (!state) return std::unexpected(errors::project_missing(std::string(project_id)));
    if (!contains(state->development_ids, development_id)) return {};
    std::erase(state->development_ids, development_id);
    return projects::save_project_state(*state);
}

// Undoes the steps of a wrap that did get done and returns the error to report. `listed` says
// whether the project state was saved with the id. If everything is undone, the original cause
// comes back unchanged; otherwise it is wrapped together with a line for each thing left. Both
// steps are tried even when the first fails.
AppError roll_back_wrap(std::string_view project_id, std::string_view development_id, bool listed,
                        const fs::path& developments_folder, AppError cause) {
    std::vector<std::string> left;
    if (listed) {
        if (auto dropped = drop_development_id(project_id, development_id); !dropped)
            left.push_back("the id " + std::string(development_id) + " in the developments of project " +
                           std::string(project_id) + ": " + dropped.error().message());
    }
    const fs::path record = developments_folder / (std::string(development_id) + ".json");
    std::error_code ec;
    // A file that is already absent sets no error code, so it counts as removed.
    fs::remove(record, ec);
    if (ec) left.push_back(record.string() + ": " + app_error_from_io(ec).message());
    if (left.empty()) return cause;
    return errors::rollback_incomplete(std::move(cause), std::move(left));
}

}  // namespace

// All checks come before the first write, so a refusal changes nothing. The writes then go record,
// project state, thread, and a failure in the second or third calls roll_back_wrap for the ones
// before it. The lock is held throughout, which is why the rollback uses drop_development_id,
// which takes none.
Result<WrappedThread> wrap_thread_into_development(projects::ProjectRegistry& projects,
                                                   ThreadRegistry& threads, std::string_view project_id,
                                                   std::string_view thread_id,
                                                   const std::optional<std::string>& role) {
    auto held = TRY(projects.lock_operations());
    auto threads_folder = TRY(app::threads_dir());
    auto developments_folder = TRY(app::developments_dir());
    auto state = TRY(projects::load_project_state(project_id));
    if (!state) return std::unexpected(errors::project_missing(std::string(project_id)));
    if (!TRY(projects::project_is_registered(projects, project_id)))
        return std::unexpected(errors::project_not_open(std::string(project_id)));
    auto thread = TRY(threads.get_thread(thread_id));
    if (threads.thread_is_deleting(thread_id))
        return std::unexpected(errors::thread_already_deleting(std::string(thread_id)));
    if (!contains(state->thread_ids, thread_id))
        return std::unexpected(
            errors::thread_not_in_project(std::string(thread_id), std::string(project_id)));
    if (thread.development_id)
        return std::unexpected(
            errors::thread_already_in_development(std::string(thread_id), *thread.development_id));
    // The new development takes its roots from the thread, so a thread without any would give one
    // with no worktree to work in.
    if (thread.roots.empty()) return std::unexpected(errors::thread_without_roots(std::string(thread_id)));
    auto settled = TRY(settle_role(thread.role, role));

    Development development;
    development.id = new_thread_id();
    development.name = thread.name;
    development.created_at = app::current_utc_stamp();
    std::vector<DevelopmentRoot> roots;
    // The development takes over the thread's worktrees where they are; nothing is moved on disk.
    // A thread with no recorded branch gets its id as the branch name: thread t1 without one gives
    // roots on branch "t1".
    for (const auto& root : thread.roots)
        roots.push_back({root.role, root.repo, root.worktree, thread.branch.value_or(thread.id)});
    development.roots = std::move(roots);
    development.threads = std::vector<DevelopmentThread>{{thread.id, settled, std::nullopt}};
    TRY_VOID(write_development(developments_folder, development));

    // The id is in the local state only until the save succeeds. That is why a failed save rolls
    // back with `listed` false, and a failed attach after it with true.
    state->development_ids.push_back(development.id);
    if (auto saved = projects::save_project_state(*state); !saved)
        return std::unexpected(
            roll_back_wrap(project_id, development.id, false, developments_folder, saved.error()));
    // Comes last because it changes a thread that existed before this call; every earlier step
    // only adds things that can be taken away again.
    auto moved = attach_thread_to_development(threads, threads_folder, thread_id, development.id);
    if (!moved)
        return std::unexpected(
            roll_back_wrap(project_id, development.id, true, developments_folder, moved.error()));
    return WrappedThread{std::move(development), std::move(*moved)};
}

// Takes the project store lock itself, so it is called without it. The id goes before the file, so
// a stop in between leaves a record that no project lists, not a project listing a record that is
// gone. After a full deletion the file is already absent, which is no error.
Result<void> unlink_development_from_project(projects::ProjectRegistry& projects, std::string_view project_id,
                                             std::string_view development_id) {
    auto folder = TRY(app::developments_dir());
    auto held = TRY(projects.lock_operations());
    TRY_VOID(drop_development_id(project_id, development_id));
    // No path is built from an id that is not a plain name, since something like "../x" would
    // point outside the folder. The id has still been taken off the project's list.
    if (!app::is_single_component(development_id)) return {};
    std::error_code ec;
    fs::remove(folder / (std::string(development_id) + ".json"), ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    return {};
}

// Two ways out. A development with neither roots nor threads is unlinked right here, and success
// means it is done. Any other is marked and queued, and success then means only that the job was
// accepted: the result comes later as an event from finish_development_deletion.
Result<void> request_development_deletion(projects::ProjectRegistry& projects, DevelopmentsDeleting& deleting,
                                          DeleteQueue& queue, std::string_view project_id,
                                          std::string_view development_id, bool confirm_dirty,
                                          bool confirm_unmerged, const EmitEvent& emit) {
    // The id names a file in the developments folder: one plain component, nothing else.
    if (!app::is_single_component(development_id))
        return std::unexpected(errors::development_missing(std::string(development_id)));
    auto home = TRY(app::quorrel_home_dir());
    const fs::path developments_folder = home / "developments", threads_folder = home / "threads";
    auto record = read_development(developments_folder, development_id);
    // A record that is absent or unreadable counts as holding nothing; the block below tells the
    // two apart by looking for the file. A record with a single thread and no roots is not empty
    // and goes through the queue.
    const bool holds_nothing = !record || ((!record->roots || record->roots->empty()) &&
                                           (!record->threads || record->threads->empty()));
    if (holds_nothing) {
        std::error_code ec;
        const fs::path file = developments_folder / (std::string(development_id) + ".json");
        if (!record && app::is_single_component(development_id) && fs::exists(file, ec)) {
            // A record that cannot be read may still name worktrees with work in them: it goes only
            // when the user confirmed both the uncommitted and the unintegrated work.
            const std::string unread =
                file.string() + " (the record cannot be read, so its roots were not checked)";
            // The two confirmations are asked for one at a time: a request with neither gets the
            // dirty error, a repeat with `confirm_dirty` gets the unmerged error, and a repeat
            // with both goes through.
            if (!confirm_dirty)
                return std::unexpected(errors::development_dirty(std::string(development_id), {unread}));
            if (!confirm_unmerged)
                return std::unexpected(errors::development_unmerged(std::string(development_id), {unread}));
        }
        TRY_VOID(unlink_development_from_project(projects, project_id, development_id));
        withdraw_questions_of_development(development_id);
        projects::announce_projects_changed(emit, {std::string(project_id)});
        return {};
    }
    // Marked before sending: a job sent first could finish and clear the mark before it was set,
    // and the id would then stay marked with no job left to end it.
    TRY_VOID(deleting.begin(development_id));
    auto sent = queue.send(DevelopmentDeletionJob{std::string(development_id), std::string(project_id),
                                                  threads_folder, developments_folder, confirm_dirty,
                                                  confirm_unmerged});
    // A refused job never runs, so nobody else would clear the mark.
    if (!sent) deleting.end(development_id);
    return sent;
}

// Runs in a fixed order: checks, mark in the record, closing of the worktrees, stopping of the
// work, worktrees and branches, thread records, and the development's own record last. Up to the
// mark an error leaves everything as it was. After it the record stays on disk until the end,
// since it holds the roots and members a later attempt needs.
Result<DevelopmentDeletionReport> delete_development(ThreadRegistry& threads, const fs::path& threads_folder,
                                                     const fs::path& developments_folder,
                                                     const Development& development, bool confirm_dirty,
                                                     bool confirm_unmerged, const StopThreadWork& stop_work) {
    const auto roots = development.roots.value_or(std::vector<DevelopmentRoot>{});
    const auto members = development.threads.value_or(std::vector<DevelopmentThread>{});
    if (!confirm_dirty) {
        std::vector<std::string> dirty;
        // Collects every dirty root before refusing, so the user sees the full list at once.
        for (const auto& entry : development_root_entries(development))
            if (entry.dirty) dirty.push_back(entry.root);
        if (!dirty.empty())
            return std::unexpected(errors::development_dirty(development.id, std::move(dirty)));
    }
    if (!confirm_unmerged) {
        auto lines = unintegrated_work_lines(development_merge_states(development));
        if (!lines.empty())
            return std::unexpected(errors::development_unmerged(development.id, std::move(lines)));
    }
    // From here on the development is no longer whole: a crash finds the mark, and the next start
    // ends the deletion with the same answers. A partial removal keeps it too.
    auto marked = development;
    marked.deleting = DeletionMark{confirm_dirty, confirm_unmerged};
    TRY_VOID(write_development(developments_folder, marked));
    std::vector<fs::path> worktrees;
    for (const auto& root : roots) worktrees.emplace_back(root.worktree);
    // Made before the work is stopped and the worktrees go, and kept in scope until the function
    // returns.
    ClosedForDeletion closed(
        "development:" + development.id, worktrees,
        "the development '" + development.name + "' is being deleted, and its files with it");
    deletion_step_done(1);
    // An empty callback skips the stopping but not the step count.
    if (stop_work) {
        for (const auto& member : members) {
            // The role threads work in the development's worktrees, not in roots of their own.
            ThreadRecord record = threads.get_thread(member.id).value_or(ThreadRecord{.id = member.id});
            record.roots.clear();
            for (const auto& root : roots) record.roots.push_back({root.repo, root.worktree, root.role});
            stop_work(record);
        }
    }
    deletion_step_done(2);
    std::vector<std::string> lines;
    bool blocked = false;
    // Steps 1 and 2 are the closing and the stopping, so the roots count on from there: two roots
    // report steps 3 and 4.
    int step = 2;
    // A root that leaves something behind does not end the loop; the others are still removed, and
    // the error lists the leftovers of all.
    for (const auto& root : roots) {
        for (auto& leftover : git::remove_worktree_and_branch(root.repo, root.worktree, root.branch)) {
            blocked = true;
            lines.push_back(std::move(leftover.text));
        }
        deletion_step_done(++step);
    }
    // Returns before any thread record or the development's record is touched, so the marked
    // record is still there for another attempt.
    if (blocked) {
        closed.keep_closed();
        return std::unexpected(errors::development_not_fully_removed(development.id, std::move(lines)));
    }
    DevelopmentDeletionReport report;
    // From here the worktrees are gone, so a thread record that cannot be removed no longer stops
    // the deletion: it becomes a line in `left_behind` of a successful report.
    for (const auto& member : members) {
        auto removed = [&]() -> Result<void> {
            // A work state read before the removal is not written back after it.
            auto held = threads.hold_record_changes();
            TRY_VOID(remove_record_file(threads_folder, member.id));
            auto gone = threads.remove_thread(member.id);
            // A thread the registry does not have is already in the wanted state. This also lets a
            // repeated deletion pass over members removed the first time.
            if (!gone && gone.error().kind() != ErrorKind::thread_not_found) return gone;
            return {};
        }();
        if (removed)
            report.thread_ids.push_back(member.id);
        else
            lines.push_back("el registro del hilo-rol «" + member.id + "»: " + removed.error().message());
        tasks::remove_task_register(member.id);
    }
    // The record goes last because it carries the deletion mark: if the run is cut short earlier,
    // the next start still finds it.
    if (app::is_single_component(development.id)) {
        std::error_code ec;
        fs::remove(developments_folder / (development.id + ".json"), ec);
        if (ec) return std::unexpected(app_error_from_io(ec));
    }
    report.left_behind = std::move(lines);
    return report;
}

// The half of a deletion that runs from the queue. It clears the mark and announces an end
// whatever the outcome, while unlinking and withdrawing the questions happen only after success.
void finish_development_deletion(ThreadRegistry& threads, projects::ProjectRegistry& projects,
                                 DevelopmentsDeleting& deleting, const DevelopmentDeletionJob& job,
                                 const StopThreadWork& stop_work, const EmitEvent& emit) {
    auto outcome = [&]() -> Result<DevelopmentDeletionReport> {
        // Read again because the record may have changed between the request and this run; the job
        // carries only the id, the folders and the confirmations.
        auto record = read_development(job.developments_folder, job.development_id);
        if (!record) return std::unexpected(errors::development_missing(job.development_id));
        return delete_development(threads, job.threads_folder, job.developments_folder, *record,
                                  job.confirm_dirty, job.confirm_unmerged, stop_work);
    }();
    // A deletion taken up again at a start whose projects no longer list the development has no
    // project to unlink it from.
    if (outcome && !job.project_id.empty()) {
        // The record is already gone here, so a failed unlink is logged and the deletion still
        // counts as done.
        if (auto unlinked = unlink_development_from_project(projects, job.project_id, job.development_id);
            !unlinked)
            app::log_error("[developments] el registro se fue y la pertenencia no: " +
                           unlinked.error().message());
        projects::announce_projects_changed(emit, {job.project_id});
    }
    // Runs after failures too, so the user can ask again, and before the event, so whoever hears
    // of the end finds the id unmarked.
    deleting.end(job.development_id);
    if (outcome) withdraw_questions_of_development(job.development_id);
    DevelopmentDeleteFinished payload{job.development_id, outcome.has_value(), {}, {}};
    if (outcome) {
        payload.left_behind = outcome->left_behind;
        payload.thread_ids = outcome->thread_ids;
    } else if (outcome.error().kind() == ErrorKind::development_not_fully_removed) {
        auto data = outcome.error().data();
        if (data.contains("leftBehind"))
            payload.left_behind = data["leftBehind"].get<std::vector<std::string>>();
    }
    announce(emit, kDevelopmentDeleteFinished, app::to_wire(finished_json(payload)));
}

namespace {

// Looks at the entry itself without following links, so a symbolic link, a folder or an absent
// file is left alone. Setting the file aside happens inside the arguments of the log call, so that
// call cannot be dropped as mere logging.
void set_aside_unreadable_developments(const std::vector<RecordProblem>& problems) {
    for (const auto& problem : problems) {
        const fs::path file(problem.path);
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;
        app::log_error("[developments] " +
                       app::set_aside_notice(file, problem.message, app::set_aside_broken(file)));
    }
}

// The open or closed project whose developments name the id; empty when none does.
std::string project_listing_development(std::string_view development_id) {
    // States that cannot be listed give the same empty text as no match.
    // finish_development_deletion reads that as having no project to unlink from.
    auto states = projects::list_project_states();
    if (!states) return {};
    for (const auto& state : *states)
        if (contains(state.development_ids, development_id)) return state.id;
    return {};
}

}  // namespace

// Queues again each development whose record still carries the deletion mark and returns the ids
// that were accepted. One that cannot be queued is logged and the rest go on; without a home
// folder or a listing the result is empty.
std::vector<std::string> resume_marked_development_deletions(DevelopmentsDeleting& deleting,
                                                             DeleteQueue& queue) {
    std::vector<std::string> queued;
    auto home = app::quorrel_home_dir();
    if (!home) return queued;
    const fs::path developments_folder = *home / "developments", threads_folder = *home / "threads";
    auto listing = list_developments(developments_folder);
    if (!listing) {
        app::log_error("[developments] the developments could not be listed at the start: " +
                       listing.error().message());
        return queued;
    }
    set_aside_unreadable_developments(listing->problems);
    for (const auto& development : listing->developments) {
        if (!development.deleting) continue;
        auto sent = [&]() -> Result<void> {
            // Marks the id as a normal request would, so a request for the same development is
            // refused while the job waits.
            TRY_VOID(deleting.begin(development.id));
            // The confirmations come from the mark, not from the user: a deletion confirmed for
            // uncommitted work only skips that check again and repeats the one for unintegrated
            // work.
            auto job = DevelopmentDeletionJob{development.id,
                                              project_listing_development(development.id),
                                              threads_folder,
                                              developments_folder,
                                              development.deleting->confirm_dirty,
                                              development.deleting->confirm_unmerged};
            auto put = queue.send(std::move(job));
            // As in a normal request, a job that was not accepted must not leave its id marked.
            if (!put) deleting.end(development.id);
            return put;
        }();
        if (sent)
            queued.push_back(development.id);
        else
            app::log_error("[deletion] the deletion of development '" + development.id +
                           "' cut short by an earlier run was not taken up again: " + sent.error().message());
    }
    return queued;
}

}  // namespace tarnwick::threads
