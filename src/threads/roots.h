// The repositories a thread works in: its own roots, or, when it belongs to a development that is
// stored, the development's roots. And the answers built on that: a thread's worktree folders, the
// threads whose folders hold a path, the folder its agent session runs in, and a development's
// governance root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "threads/developments.h"
#include "threads/record.h"
#include "threads/source.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

// The development's roots (branch dropped; none when it has no roots) when the thread's
// developmentId names one of `developments` (first match); else a copy of the thread's own roots.
std::vector<Root> thread_roots(const ThreadRecord& thread, const std::vector<Development>& developments);

// The worktree folders of the thread's effective roots, in order; the developments are read only
// when the thread belongs to one, and a failure to read them counts as none.
Result<std::vector<fs::path>> thread_root_paths(const ThreadSource& threads, std::string_view thread_id);
// The same, empty wherever that fails.
std::vector<fs::path> thread_root_paths_or_empty(const ThreadSource& threads, std::string_view thread_id);
// Ids of the threads, in registry order, one of whose worktree folders is the path or holds it.
// A path with a ".." part is in none.
std::vector<std::string> threads_containing_path(const ThreadSource& threads, const fs::path& path);

// The folder the thread's agent session runs in: the folder of its development's instruction file
// for it; else the worktree of its first governance root; else of its first root. A thread without
// roots is threadNotFound "<id> (it has no roots)".
Result<fs::path> thread_session_folder(const ThreadRecord& thread);
// The same by id, as the terminals ask: consoleNoThread ("thread") when no thread has the id,
// consoleNoThread ("folder") when it has no roots; other failures (poisoned) as they are.
Result<fs::path> thread_session_folder_by_id(const ThreadSource& threads, std::string_view thread_id);

// The instruction file the thread's development names for it, or nothing.
std::optional<fs::path> development_thread_instructions(const ThreadRecord& thread);

struct DevelopmentGovernanceRoot {
    fs::path worktree;
    std::string branch;
    std::optional<std::vector<std::string>> pieces;
    std::optional<std::string> artifact;
};
// The development's first governance root with its pieces and artifact, or nothing (missing or
// unreadable development, or no governance root).
std::optional<DevelopmentGovernanceRoot> development_governance_root(const fs::path& developments_folder,
                                                                     std::string_view development_id);

// The path equals one of the folders or lies below one ('\' counts as '/'); false when it has a
// ".." part. Nothing is resolved.
bool is_within_roots(const std::vector<fs::path>& folders, const fs::path& path);

}  // namespace tarnwick::threads
