// Changes to one existing thread: its name, one more repository, its move into a development. Each
// writes the record file first and brings the registry in step second; the registry's lock is never
// held while files or git are used.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"
#include "threads/record.h"
#include "threads/registry.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// The thread with the cleaned name (clean_thread_name); nothing is written when the name is already
// that. A poisoned registry after the write answers poisoned (the file has the new name).
Result<ThreadRecord> rename_thread(ThreadRegistry& registry, const fs::path& threads_folder,
                                   std::string_view id, std::string_view name);
// The body of `thread_rename`: the rename in the maker's threads folder, with the work state of the
// stored file carried into the answer.
Result<ThreadRecord> rename_thread_command(ThreadRegistry& registry, std::string_view id,
                                           std::string_view name);

// Mounts one more repository: its worktree beside the thread's others (same slug, same base) on the
// thread's branch, and a new root at the end. The thread gets `branch` when it had none.
Result<ThreadRecord> add_thread_root(ThreadRegistry& registry, const fs::path& threads_folder,
                                     std::string_view thread_id, const fs::path& repo, Role role);
// The body of `thread_add_root`, in the maker's threads folder, with the work state carried.
Result<ThreadRecord> add_thread_root_command(ThreadRegistry& registry, std::string_view thread_id,
                                             const fs::path& repo, Role role);

// Turns a loose thread into a thread of the development: the development's id and no role (the
// development's entry holds it); its roots and branch are kept. The stored file is the record
// changed when it reads; else the registry's copy.
Result<ThreadRecord> attach_thread_to_development(ThreadRegistry& registry, const fs::path& threads_folder,
                                                  std::string_view thread_id,
                                                  std::string_view development_id);

// The names of the registry's threads that the project's stored state lists, by id; a missing
// project has none.
Result<std::map<std::string, std::string>> project_thread_names(const ThreadRegistry& registry,
                                                                std::string_view project_id);

}  // namespace tarnwick::threads
