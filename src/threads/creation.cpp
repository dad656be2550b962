#include "threads/creation.h"

#include <unistd.h>
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/branch_names.h"
#include "git/containment.h"
#include "git/queries.h"
#include "git/text.h"
#include "git/worktree.h"
#include "projects/operations.h"
#include "projects/project_file.h"
#include "projects/state_store.h"
#include "threads/creation_intent.h"
#include "threads/names.h"
#include "threads/record_folder.h"

namespace tarnwick::threads {
namespace {

constexpr std::string_view declared_branch_reason = "la tarea declara una rama que git no aceptaría";
constexpr std::size_t declared_branch_limit = 200;  // bytes

std::string path_text(const fs::path& path) { return app::to_valid_utf8(path.string()); }

// Past the length limit, or a name git would refuse or read as something else.
bool breaks_branch_rules(std::string_view branch) {
    return branch.size() > declared_branch_limit || !git::is_allowed_branch_name(branch);
}

// A repository whose `.git` file or core.worktree leads elsewhere would get the branch and the
// worktree registration there.
Result<void> refuse_git_folders_outside(const NewThread& thread) {
    for (const auto& root : thread.roots)
        if (auto outside = git::git_folders_outside(root.repo))
            return std::unexpected(errors::git_error(*outside));
    return {};
}

}  // namespace

std::string new_thread_id() { return projects::new_project_id(); }

Result<std::string> check_declared_branch(std::string_view branch) {
    const std::string trimmed(app::trim_unicode_space(branch));
    if (breaks_branch_rules(trimmed))
        return std::unexpected(errors::invalid_thread_name(trimmed, std::string(declared_branch_reason)));
    return trimmed;
}

Result<void> check_thread_id_free(const fs::path& threads_folder, std::string_view id) {
    auto file = TRY(app::store_file(threads_folder, id, ".json"));
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return {};
    auto text = detail::read_utf8_file(file);
    if (!text)
        return std::unexpected(errors::thread_id_held_by_unreadable_record(std::string(id), file.string(),
                                                                           text.error().message()));
    auto record = parse_thread_record(*text);
    if (!record)
        return std::unexpected(errors::thread_id_held_by_unreadable_record(std::string(id), file.string(),
                                                                           record.error().message()));
    return std::unexpected(errors::thread_exists(std::string(id)));
}

AppError roll_back_thread_worktrees(const std::vector<CreatedWorktree>& created, AppError error) {
    std::vector<std::string> left;
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        for (auto& leftover : git::remove_worktree_and_branch(it->repo, it->worktree, it->branch))
            left.push_back(std::move(leftover.text));
    if (left.empty()) return error;
    return errors::rollback_incomplete(std::move(error), std::move(left));
}

Result<ThreadRecord> create_thread_with_worktrees(ThreadRegistry& registry, const fs::path& threads_folder,
                                                  const NewThread& thread) {
    if (thread.roots.empty())
        return std::unexpected(
            errors::invalid_thread_name(thread.name, "a thread needs at least one repository to mount"));
    TRY_VOID(refuse_git_folders_outside(thread));
    const std::string slug = TRY(branch_slug(thread.name));
    const std::string branch = thread.branch ? TRY(check_declared_branch(*thread.branch)) : slug;

    std::vector<fs::path> repos;
    for (const auto& root : thread.roots) repos.emplace_back(root.repo);
    if (auto taken = TRY(branch_in_use(registry, branch, slug, repos, thread.base)))
        return std::unexpected(errors::thread_name_taken(thread.name, *taken));

    const std::string id = new_thread_id();
    TRY_VOID(check_thread_id_free(threads_folder, id));

    // Every path and start point first, then the intent, then git: a process killed while git works
    // leaves a note of what it was making for the next start to roll back.
    CreationIntent intent{id, static_cast<std::uint32_t>(::getpid()), branch, {}, thread.project_id};
    for (const auto& repo : repos) {
        if (!git::is_git_repository(repo))
            return std::unexpected(errors::git_error(path_text(repo) + " is not a git repository"));
        auto path = TRY(thread_worktree_path(repo, slug, thread.base));
        // The branch starts where HEAD is now; a repository without a commit has no start to give.
        auto head = git::head_commit(repo);
        // A branch there already is nobody's to roll back (and git will refuse to make it).
        const bool existed = git::local_branch_exists(repo, branch) != git::OptionalBool::no;
        intent.roots.push_back(
            {repo, path, head ? std::optional<std::string>(*head) : std::nullopt, existed});
    }
    TRY_VOID(write_creation_intent(threads_folder, intent));
    int step = 1;
    creation_step_done(step);

    std::vector<CreatedWorktree> created;
    for (std::size_t i = 0; i < intent.roots.size(); ++i) {
        const auto& root = intent.roots[i];
        if (auto added = git::add_worktree(root.repo, root.worktree, branch, root.start); !added) {
            // A failed add (a full disk, say) can leave the branch it made first.
            auto stays = roll_back_failed_root(root, branch);
            auto error = roll_back_thread_worktrees(created, added.error());
            if (!stays.empty()) {
                if (error.kind() == ErrorKind::rollback_incomplete) {
                    auto left = error.left_behind();
                    stays.insert(stays.begin(), left.begin(), left.end());
                }
                error = errors::rollback_incomplete(added.error(), std::move(stays));
            }
            // What the roll-back could not remove stays noted for the next start to try again.
            if (error.kind() != ErrorKind::rollback_incomplete) remove_creation_intent(threads_folder, id);
            return std::unexpected(std::move(error));
        }
        created.push_back({root.repo, root.worktree, branch, thread.roots[i].role});
        creation_step_done(++step);
    }

    ThreadRecord record;
    record.id = id;
    record.name = thread.name;
    record.description = thread.description;
    for (const auto& worktree : created)
        record.roots.push_back({worktree.repo.string(), worktree.worktree.string(), worktree.role});
    record.agent_profile_id = thread.agent_profile_id;
    record.role = thread.role;
    record.branch = branch;
    record.created_at = app::current_utc_stamp();

    if (auto written = write_thread_record(threads_folder, id, record); !written) {
        auto error = roll_back_thread_worktrees(created, written.error());
        if (error.kind() != ErrorKind::rollback_incomplete) remove_creation_intent(threads_folder, id);
        return std::unexpected(std::move(error));
    }
    creation_step_done(++step);
    // The record owns the worktrees from here on; the intent stays while a project has to list it.
    if (!thread.project_id) remove_creation_intent(threads_folder, id);
    // A poisoned registry leaves the file and the worktrees: the next catalog load finds them.
    TRY_VOID(registry.append_thread(record));
    creation_step_done(++step);
    return record;
}

Result<ThreadRecord> duplicate_thread(ThreadRegistry& registry, const fs::path& threads_folder,
                                      std::string_view source_id, std::string_view name) {
    auto source = TRY(registry.get_thread(source_id));
    NewThread copy;
    copy.name = std::string(name);
    copy.description = source.description;
    copy.agent_profile_id = source.agent_profile_id;
    for (const auto& root : source.roots) copy.roots.push_back({root.repo, root.role});
    copy.role = source.role;
    copy.base = thread_worktree_base(source);
    return create_thread_with_worktrees(registry, threads_folder, copy);
}

Result<ThreadRecord> create_development_thread(ThreadRegistry& registry, const fs::path& threads_folder,
                                               std::string name, std::string description,
                                               std::string agent_profile_id, std::string development_id) {
    ThreadRecord record;
    record.id = new_thread_id();
    TRY_VOID(check_thread_id_free(threads_folder, record.id));
    record.name = std::move(name);
    record.description = std::move(description);
    record.agent_profile_id = std::move(agent_profile_id);
    record.development_id = std::move(development_id);
    record.created_at = app::current_utc_stamp();
    TRY_VOID(write_thread_record(threads_folder, record.id, record));
    TRY_VOID(registry.append_thread(record));
    return record;
}

Result<std::optional<fs::path>> project_worktree_base([[maybe_unused]] const projects::OperationsLock& held,
                                                      const std::optional<std::string>& project_id) {
    if (!project_id) return std::optional<fs::path>();
    auto state = TRY(projects::load_project_state(*project_id));
    if (!state) return std::unexpected(errors::project_missing(*project_id));
    return std::optional<fs::path>(fs::path(state->root));
}

Result<ThreadRecord> create_thread_in_project(ThreadRegistry& registry, projects::ProjectRegistry& projects,
                                              NewThread thread,
                                              const std::optional<std::string>& project_id) {
    // The project first, so a missing one creates nothing. Its state is read under the operations
    // lock, as every read that may write it back; the worktrees are made after the lock is let go.
    thread.base = TRY([&]() -> Result<std::optional<fs::path>> {
        auto held = TRY(projects.lock_operations());
        return project_worktree_base(held, project_id);
    }());
    thread.role.reset();
    thread.project_id = project_id;
    auto folder = TRY(app::threads_dir());
    auto record = TRY(create_thread_with_worktrees(registry, folder, thread));
    if (project_id) {
        // The project operations change stored states under this lock; filing the thread joins them.
        // The known threads are read under it too: read before, they could miss a thread another
        // creation files meanwhile, and filing this one would drop that one as stale.
        auto filed = [&]() -> Result<void> {
            auto held = TRY(projects.lock_operations());
            auto all = TRY(registry.list_threads());
            std::vector<std::string> known;
            for (const auto& t : all) known.push_back(t.id);
            return projects::add_thread_to_project(*project_id, record.id, known);
        }();
        // A failed filing keeps the intent: the next start files the thread again.
        if (!filed) return std::unexpected(filed.error());
        creation_step_done(static_cast<int>(record.roots.size()) + 4);
        remove_creation_intent(folder, record.id);
    }
    return record;
}

}  // namespace tarnwick::threads
