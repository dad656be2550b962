// Creating threads: a thread with a worktree of its own in each of its repositories, all on one new
// branch (thread_create, thread_duplicate), and a development's role thread without worktrees. Each
// writes the record file, then appends the thread to the registry. Worktrees made by a creation
// that fails later are removed again, newest first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "projects/registry.h"
#include "threads/record.h"
#include "threads/registry.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// One repository a new thread mounts.
struct RepoSelection {
    std::string repo;
    Role role = Role::governed;
};

// A worktree made during a creation, kept so a failure can remove it.
struct CreatedWorktree {
    fs::path repo;
    fs::path worktree;
    std::string branch;
    Role role = Role::governed;
};

// What a new thread with worktrees is made of.
struct NewThread {
    std::string name;
    std::string description;
    std::string agent_profile_id;
    std::vector<RepoSelection> roots;
    std::optional<std::string> branch;  // a branch the caller declares; else the name's branch slug
    std::optional<std::string> role;    // the thread's role text
    std::optional<fs::path> base;       // the folder that holds `.worktrees`; else each repository's parent
    // The project whose list the thread joins: its creation's intent names it and stays until the
    // caller has filed the thread (create_thread_in_project), so a kill in between is finished at
    // the next start.
    std::optional<std::string> project_id;
};

// A fresh version 4 UUID, 36 lower-case characters with hyphens.
std::string new_thread_id();

// A branch the caller declares, trimmed of Unicode white space; invalidThreadName (the trimmed
// branch, "la tarea declara una rama que git no aceptaría") when git would not take it.
Result<std::string> check_declared_branch(std::string_view branch);

// Free when nothing is at <id>.json; threadExists for a readable record there,
// threadIdHeldByUnreadableRecord for anything else.
Result<void> check_thread_id_free(const fs::path& threads_folder, std::string_view id);

// Removes the worktrees with their branches, last made first. `error` unchanged when nothing stays;
// otherwise rollbackIncomplete carrying it and what stayed.
AppError roll_back_thread_worktrees(const std::vector<CreatedWorktree>& created, AppError error);

Result<ThreadRecord> create_thread_with_worktrees(ThreadRegistry& registry, const fs::path& threads_folder,
                                                  const NewThread& thread);

// A new thread from an existing one: the new name, the source's description, profile, role and the
// repositories and roles of its roots; its worktrees beside the source's.
Result<ThreadRecord> duplicate_thread(ThreadRegistry& registry, const fs::path& threads_folder,
                                      std::string_view source_id, std::string_view name);

// A development's role thread: no roots, no branch, the development's id.
Result<ThreadRecord> create_development_thread(ThreadRegistry& registry, const fs::path& threads_folder,
                                               std::string name, std::string description,
                                               std::string agent_profile_id, std::string development_id);

// No base without a project; else the root of the project's stored state (projectMissing when it
// has none). Read under the project registry's operations lock: reading a state may write it back
// (a record set aside and made again, developments moved out of it).
Result<std::optional<fs::path>> project_worktree_base(const projects::OperationsLock& held,
                                                      const std::optional<std::string>& project_id);

// The body of `thread_create`: the base from the project, the thread in the maker's threads folder,
// then the thread filed under its project (the base and the filing each under the project
// registry's operations lock). A failure
// of that filing is answered, and the thread stays created.
Result<ThreadRecord> create_thread_in_project(ThreadRegistry& registry, projects::ProjectRegistry& projects,
                                              NewThread thread, const std::optional<std::string>& project_id);

}  // namespace tarnwick::threads
