/*
 * These operations join three stores: the stored state of each project, the project file under its
 * root, and the registry of open projects. Most load the state first, change the copy in memory,
 * save it and touch the registry last, so a step that fails through TRY leaves the later stores as
 * they were. Earlier writes are not rolled back, which makes the order of steps part of each
 * operation's contract. Removing and updating take the operations lock themselves, while opening
 * and closing rely on a caller that already holds it.
 */
#include "projects/operations.h"

#include <algorithm>

#include "core/shared_ops.h"
#include "core/try.h"
#include "git/runner.h"
#include "platform/open_external.h"
#include "platform/process.h"
#include "projects/recents.h"

namespace tarnwick::projects {
namespace {

bool contains(const std::vector<std::string>& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The last component of the root, or the project id when the root has none.
std::string name_after_root(const fs::path& root, std::string_view id) {
    // A trailing slash leaves a path without a filename, so "/work/app/" goes through its parent
    // "/work/app" and gives "app", the same as "/work/app". For "/" both ways are empty and the id
    // is used.
    fs::path last = root.has_filename() ? root.filename() : root.parent_path().filename();
    return last.empty() ? std::string(id) : display_text(last);
}

// Separates two failures: a state that cannot be loaded keeps its own error, while one that does
// not exist becomes project_missing.
Result<MachineState> require_state(std::string_view id) {
    auto state = TRY(load_project_state(id));
    if (!state) return std::unexpected(errors::project_missing(std::string(id)));
    return std::move(*state);
}

}  // namespace

Result<std::vector<ProjectSummary>> list_projects(ProjectRegistry& registry,
                                                  const std::vector<std::string>& known_thread_ids) {
    auto ids = TRY(registered_project_ids(registry));
    std::vector<ProjectSummary> summaries;
    for (const auto& id : ids) {
        // A state that fails to load ends the whole listing with its error; an absent one costs
        // just its own entry.
        auto state = TRY(load_project_state(id));
        if (!state) continue;
        const fs::path root(state->root);
        auto declared = read_project_file(root);
        if (!declared) continue;
        summaries.push_back(build_project_summary(root, *declared, state, known_thread_ids, std::nullopt));
    }
    return summaries;
}

Result<std::vector<RecentProject>> recent_projects() {
    auto states = TRY(list_project_states());
    std::erase_if(states, [](const MachineState& s) { return s.hidden_from_recents; });
    sort_most_recent_first(states);
    std::vector<RecentProject> recents;
    for (const auto& state : states) recents.push_back(recent_project_entry(state));
    return recents;
}

// With known ids {a, b} and two states listing [a, x] and [b, a], the answer is a, b, a: x is
// unknown and dropped, and a appears once for each project that lists it.
Result<std::vector<std::string>> claimed_thread_ids(const std::vector<std::string>& known_thread_ids) {
    auto states = TRY(list_project_states());
    std::vector<std::string> claimed;
    for (const auto& state : states)
        for (const auto& id : state.thread_ids)
            if (contains(known_thread_ids, id)) claimed.push_back(id);
    return claimed;
}

Result<void> forget_recent_project(const EmitEvent& emit, ProjectRegistry& registry, std::string_view id) {
    // The announcement comes second, so it goes out only when the hiding succeeded and a listener
    // that reloads on it meets the new state.
    TRY_VOID(hide_project_from_recents(registry, id));
    announce_projects_changed(emit, {std::string(id)});
    return {};
}

Result<void> reveal_project(std::string_view id) {
    auto state = TRY(require_state(id));
    std::error_code ec;
    // With the error code overload a root that cannot be examined counts as missing instead of
    // throwing.
    if (!fs::is_directory(state.root, ec))
        return std::unexpected(errors::root_missing_thread_root(state.root));
    if (auto shown = platform::reveal_in_file_manager(state.root); !shown)
        return std::unexpected(errors::reveal_failed(shown.error().message()));
    return {};
}

Result<ProjectSummary> open_project_at_root(ProjectRegistry& registry, const OperationsLock&,
                                            const fs::path& root,
                                            const std::vector<std::string>& known_thread_ids) {
    auto declared = TRY(read_project_file(root));
    const fs::path normalised = app::normalize_path(root);
    // This check must stay ahead of the state's load and save: the early return is what keeps a
    // second copy of a project from overwriting the root stored under the shared id.
    if (auto conflict = TRY(project_root_conflict(registry, declared.id, root)))
        return build_project_summary(normalised, declared, std::nullopt, known_thread_ids,
                                     std::move(conflict));
    auto stored = TRY(load_project_state(declared.id));
    // A stored state is the starting point, so its threads, folders and view survive reopening;
    // the lines below overwrite just the root, the flags and the time stamp.
    MachineState state = stored ? std::move(*stored) : MachineState{.id = declared.id};
    // A project without a record (never opened here, or its record set aside as unreadable) gets
    // the threads whose records place their worktrees in it.
    if (!stored) state.thread_ids = thread_ids_under_root(normalised, known_thread_ids);
    state.root = display_text(normalised);
    state.open = true;
    state.hidden_from_recents = false;
    state.last_opened_at = app::current_utc_stamp();
    // Saved before registering, so a failed save leaves the registry untouched.
    TRY_VOID(save_project_state(state));
    TRY_VOID(register_project_root(registry, declared.id, normalised));
    return build_project_summary(normalised, declared, state, known_thread_ids, std::nullopt);
}

Result<ProjectSummary> open_registered_project(const fs::path& root, const Declared& declared,
                                               const std::vector<std::string>& known_thread_ids) {
    // An absent state is no error here; the empty optional is handed on to the summary.
    auto state = TRY(load_project_state(declared.id));
    return build_project_summary(root, declared, state, known_thread_ids, std::nullopt);
}

Result<void> mark_project_closed(ProjectRegistry& registry, std::string_view id, bool confirm,
                                 const LiveWork& live, const StopProjectWork& stop) {
    // Loaded ahead of the live work check, so an unknown id answers project_missing whatever work
    // is passed in.
    auto state = TRY(require_state(id));
    const bool idle = live.empty();
    if (!idle && !confirm) {
        // The error carries one flat list in the order sessions, runs, terminals: sessions {s1},
        // no runs and terminals {t1, t2} give {s1, t1, t2}.
        std::vector<std::string> items = live.sessions;
        items.insert(items.end(), live.runs.begin(), live.runs.end());
        items.insert(items.end(), live.terminals.begin(), live.terminals.end());
        return std::unexpected(errors::project_live(std::string(id), std::move(items)));
    }
    // Runs while the project is still stored as open, so a failing stop leaves it open and
    // registered. The save below writes the copy loaded before this call, so `stop` must not store
    // changes of its own to this project's state. An idle project never reaches it.
    if (!idle && stop) TRY_VOID(stop(id));
    state.open = false;
    TRY_VOID(save_project_state(state));
    return unregister_project(registry, id);
}

Result<void> mark_project_closed_keeping_terminals(ProjectRegistry& registry, std::string_view id,
                                                   bool confirm, const LiveWork& live) {
    // The null callback makes an empty function, which skips the stopping step; live work still
    // needs `confirm`.
    return mark_project_closed(registry, id, confirm, live, nullptr);
}

Result<void> remove_project(ProjectRegistry& registry, std::string_view id, bool delete_files) {
    // Held until the function returns, so the load, the deletions and the unregistering form one
    // step for other holders of the lock.
    auto held = TRY(registry.lock_operations());
    auto state = TRY(require_state(id));
    if (delete_files) {
        const fs::path folder = fs::path(state.root) / ".tarnwick";
        std::error_code ec;
        // A `.tarnwick` that links to a folder is removed as the link; what it points at stays.
        if (fs::is_directory(folder, ec)) {
            fs::remove_all(folder, ec);
            // Files go before the state and the registration, so after a failed deletion the
            // project is still known and the removal can be asked for again. A folder that is not
            // there is simply skipped.
            if (ec) return std::unexpected(app_error_from_io(ec));
        }
    }
    TRY_VOID(remove_project_state(id));
    return unregister_project(registry, id);
}

bool is_valid_branch_name(const fs::path& root, std::string_view name) {
    // A leading '-' would be read as an option; git refuses such names anyway.
    if (name.empty() || name.starts_with('-')) return false;
    return git::git_exits_zero(root, {"check-ref-format", "--branch", std::string(name)});
}

Result<ProjectSummary> update_project(ProjectRegistry& registry, std::string_view id,
                                      const ProjectUpdate& update,
                                      const std::vector<std::string>& known_thread_ids) {
    // Keeps the read, change and write of the project file and the state together; two updates
    // running side by side could otherwise each write back what the other had replaced.
    auto held = TRY(registry.lock_operations());
    auto state = TRY(require_state(id));
    const fs::path root(state.root);
    auto declared = TRY(read_project_file(root));
    if (update.name) {
        declared.name = app::trimmed(*update.name);
        // A blank name does not stay blank: it falls back to the folder's name, or to the id.
        if (declared.name.empty()) declared.name = name_after_root(root, id);
    }
    if (update.description) declared.description = *update.description;
    if (update.agent_profile_id) declared.agent_profile_id = *update.agent_profile_id;
    if (update.externals)
        declared.externals = map_externals_for_update(root, declared.externals, *update.externals);
    if (update.trunk) {
        std::string trunk = app::trimmed(*update.trunk);
        // Blank text clears the declared trunk, while an absent field leaves it alone.
        if (trunk.empty()) {
            declared.trunk.reset();
        } else {
            // Checked before anything is written, so a refused trunk also discards the name and
            // the other changes of the same update.
            if (!is_valid_branch_name(root, trunk)) return std::unexpected(errors::trunk_invalid(trunk));
            declared.trunk = std::move(trunk);
        }
    }
    // Turning it off removes the value instead of storing false, so off and never set are the same
    // in the declaration.
    if (update.auto_propose) {
        if (*update.auto_propose)
            declared.auto_propose = true;
        else
            declared.auto_propose.reset();
    }
    TRY_VOID(write_project_file(root, declared));
    // The state is written only when one of its own fields is in the update; a new name alone
    // touches just the project file.
    if (update.view || update.delegate_off) {
        if (update.view) state.view = *update.view;
        if (update.delegate_off) state.delegate_off = *update.delegate_off;
        TRY_VOID(save_project_state(state));
    }
    // A conflict found here does not undo the update; it is only reported in the summary.
    auto conflict = TRY(project_root_conflict(registry, id, root));
    return build_project_summary(root, declared, state, known_thread_ids, std::move(conflict));
}

Result<void> move_thread_to_project(std::string_view thread_id,
                                    const std::optional<std::string>& project_id) {
    auto states = TRY(list_project_states());
    for (auto& state : states) {
        if (!contains(state.thread_ids, thread_id)) continue;
        // The thread leaves the project's folders as well as its main list, and only states that
        // listed it are saved.
        std::erase(state.thread_ids, thread_id);
        for (auto& folder : state.folders) std::erase(folder.thread_ids, thread_id);
        TRY_VOID(save_project_state(state));
    }
    if (!project_id) return {};
    // Read again to see the lists after the removal. Their union serves as the known ids below, so
    // every id the target lists counts as known and stays; what can still be pruned is a folder
    // entry that no project lists.
    auto again = TRY(list_project_states());
    std::vector<std::string> listed;
    for (const auto& state : again)
        listed.insert(listed.end(), state.thread_ids.begin(), state.thread_ids.end());
    return add_thread_to_project(*project_id, thread_id, listed);
}

Result<void> add_thread_to_project(std::string_view project_id, std::string_view thread_id,
                                   const std::vector<std::string>& known_thread_ids) {
    auto state = TRY(require_state(project_id));
    // An empty list means the known threads were not given, not that none exist; pruning with it
    // would empty the project. With known ids {a, c}, a project listing {a, b} and d being added,
    // b is dropped and the result is {a, d}: the added thread is exempt even when it is not among
    // the known ids.
    if (!known_thread_ids.empty()) {
        auto gone = [&](const std::string& id) { return id != thread_id && !contains(known_thread_ids, id); };
        std::erase_if(state.thread_ids, gone);
        for (auto& folder : state.folders) std::erase_if(folder.thread_ids, gone);
    }
    if (!contains(state.thread_ids, thread_id)) state.thread_ids.emplace_back(thread_id);
    return save_project_state(state);
}

}  // namespace tarnwick::projects
