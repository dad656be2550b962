#include "threads/changes.h"

#include <unistd.h>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/worktree.h"
#include "projects/state_store.h"
#include "threads/creation.h"
#include "threads/creation_intent.h"
#include "threads/names.h"
#include "threads/stored_record.h"

namespace tarnwick::threads {
namespace {

// The path's parts without empty ones and ".", so "a//b/" and "a/b" are the same path.
std::vector<std::string> path_parts(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        const std::string text = part.string();
        if (text.empty() || text == ".") continue;
        parts.push_back(text);
    }
    return parts;
}

bool same_repository(const fs::path& a, const fs::path& b) { return path_parts(a) == path_parts(b); }

}  // namespace

Result<ThreadRecord> rename_thread(ThreadRegistry& registry, const fs::path& threads_folder,
                                   std::string_view id, std::string_view name) {
    const std::string cleaned = TRY(clean_thread_name(name));
    auto record = TRY(registry.get_thread(id));
    if (record.name == cleaned) return record;
    record.name = cleaned;
    TRY_VOID(write_thread_record(threads_folder, id, record));
    TRY_VOID(registry.set_thread_name(id, cleaned));
    return record;
}

Result<ThreadRecord> rename_thread_command(ThreadRegistry& registry, std::string_view id,
                                           std::string_view name) {
    auto folder = TRY(app::threads_dir());
    auto held = registry.hold_record_changes();
    auto stored = read_thread_record(folder, id);
    auto renamed = TRY(rename_thread(registry, folder, id, name));
    return carry_thread_work_state(folder, stored, std::move(renamed));
}

Result<ThreadRecord> add_thread_root(ThreadRegistry& registry, const fs::path& threads_folder,
                                     std::string_view thread_id, const fs::path& repo, Role role) {
    auto record = TRY(registry.get_thread(thread_id));
    for (const auto& root : record.roots)
        if (same_repository(root.repo, repo))
            return std::unexpected(errors::root_already_mounted(record.id, repo.string()));
    if (!git::is_git_repository(repo))
        return std::unexpected(errors::git_error(repo.string() + " is not a git repository"));

    const std::string branch = thread_branch(record);
    if (record.roots.empty()) return std::unexpected(errors::thread_not_found(record.id));
    const fs::path first(record.roots.front().worktree);
    auto slug = git::folder_name(first);
    if (!slug || !app::is_valid_utf8(*slug)) return std::unexpected(errors::thread_not_found(record.id));
    const auto base = thread_worktree_base(record);

    auto path = TRY(thread_worktree_path(repo, *slug, base));

    // The intent first, as a creation writes it: a kill while git works, or before the record names
    // the new root, is rolled back at the next start. The branch starts where HEAD is now.
    auto head = git::head_commit(repo);
    IntentRoot root{repo, path, head ? std::optional<std::string>(*head) : std::nullopt,
                    git::local_branch_exists(repo, branch) != git::OptionalBool::no};
    CreationIntent intent{record.id, static_cast<std::uint32_t>(::getpid()), branch, {root}, std::nullopt};
    // What an earlier add could not roll back stays noted beside this one.
    if (auto file = app::store_file(threads_folder, record.id, creation_intent_extension))
        if (auto earlier = read_creation_intent(*file); earlier && earlier->branch == branch)
            for (auto& each : earlier->roots)
                if (!(each.worktree == path)) intent.roots.push_back(std::move(each));
    TRY_VOID(write_creation_intent(threads_folder, intent));
    creation_step_done(1);
    // Only this root's leftovers go; the ones an earlier add left stay noted for the next start.
    auto settle = [&](std::vector<std::string> left) {
        if (left.empty() && intent.roots.size() == 1) remove_creation_intent(threads_folder, record.id);
        return left;
    };
    if (auto added = git::add_worktree(repo, path, branch, root.start); !added) {
        auto stays = settle(roll_back_failed_root(root, branch));
        if (stays.empty()) return std::unexpected(added.error());
        return std::unexpected(errors::rollback_incomplete(added.error(), std::move(stays)));
    }
    creation_step_done(2);

    record.roots.push_back({repo.string(), path.string(), role});
    if (!record.branch) record.branch = branch;
    if (auto written = write_thread_record(threads_folder, record.id, record); !written) {
        auto error = roll_back_thread_worktrees({{repo, path, branch, role}}, written.error());
        settle(error.kind() == ErrorKind::rollback_incomplete ? error.left_behind()
                                                              : std::vector<std::string>{});
        return std::unexpected(std::move(error));
    }
    creation_step_done(3);
    // The record owns the worktree from here on.
    settle({});
    // A poisoned registry keeps the worktree and the file; the next catalog load catches up.
    TRY_VOID(registry.replace_or_append_thread(record));
    creation_step_done(4);
    return record;
}

Result<ThreadRecord> add_thread_root_command(ThreadRegistry& registry, std::string_view thread_id,
                                             const fs::path& repo, Role role) {
    auto folder = TRY(app::threads_dir());
    auto held = registry.hold_record_changes();
    auto stored = read_thread_record(folder, thread_id);
    auto updated = TRY(add_thread_root(registry, folder, thread_id, repo, role));
    return carry_thread_work_state(folder, stored, std::move(updated));
}

Result<ThreadRecord> attach_thread_to_development(ThreadRegistry& registry, const fs::path& threads_folder,
                                                  std::string_view thread_id,
                                                  std::string_view development_id) {
    auto held = registry.hold_record_changes();
    auto from_registry = TRY(registry.get_thread(thread_id));
    // The stored file keeps what the registry may not know (members of a newer version, a state).
    ThreadRecord record = read_thread_record(threads_folder, thread_id).value_or(std::move(from_registry));
    // The roots and their branch stay: the thread's windows (its branch, its commits) and its
    // deletion's checks read them, and its worktrees are still on that branch.
    record.development_id = std::string(development_id);
    record.role.reset();
    TRY_VOID(write_thread_record(threads_folder, thread_id, record));
    if (!registry.replace_thread(record))
        app::log_error("[wrap] '" + std::string(thread_id) +
                       "' was written to the catalog and the in-memory copy could not be updated");
    return record;
}

Result<std::map<std::string, std::string>> project_thread_names(const ThreadRegistry& registry,
                                                                std::string_view project_id) {
    auto threads = registry.list_threads();
    if (!threads) return std::unexpected(threads.error());
    auto state = projects::load_project_state(project_id);
    if (!state) return std::unexpected(state.error());
    std::map<std::string, std::string> names;
    if (!*state) return names;
    const auto& listed = (*state)->thread_ids;
    for (const auto& thread : *threads)
        if (std::find(listed.begin(), listed.end(), thread.id) != listed.end())
            names.emplace(thread.id, thread.name);
    return names;
}

}  // namespace tarnwick::threads
