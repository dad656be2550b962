// From a thread's free-text name to the names it has in the file system and in git: slugs, the
// branch slug, the worktree folder of each repository, and the checks that keep two threads off one
// branch or folder.
//
// Worktree layout: <base>/.worktrees/<repository folder name>/<slug>, where the base is the caller's
// folder or else the repository's parent folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "threads/record.h"
#include "threads/source.h"

namespace tarnwick::threads {

namespace fs = std::filesystem;

inline constexpr std::size_t thread_name_limit = 200;  // characters, after trimming
inline constexpr std::size_t branch_slug_limit = 100;  // characters
inline constexpr int copy_name_candidates = 99;

// Latin-1 letters with marks folded to ASCII ("é" -> "e", "ß" -> "ss", "Æ" -> "ae"); every other
// character unchanged.
std::string fold_characters(std::string_view text);

// The slug of a text: ASCII letters and digits, lower-cased, runs of anything else between them one
// "-". Longer than `max`, it is cut at the last "-" within max + 1 characters, so it never ends
// inside a word or with "-"; a first word longer than `max` gives the empty text.
std::string slugify(std::string_view text, std::size_t max);

// The branch slug of a thread name: as slugify without the word-boundary cut, cut at 100
// characters. invalidThreadName when it is empty or a name Windows reserves (con, prn, aux, nul,
// com1-com9, lpt1-lpt9).
Result<std::string> branch_slug(std::string_view name);

// The name without surrounding Unicode white space; invalidThreadName when that is empty or longer
// than 200 characters.
Result<std::string> clean_thread_name(std::string_view name);

// <base or the repository's parent>/.worktrees/<repository folder name>/<slug>. gitError when the
// slug is not one plain folder name (empty included), when the repository path has no folder name,
// or when it has no parent and no base is given. Pure.
Result<fs::path> thread_worktree_path(const fs::path& repo, std::string_view slug,
                                      const std::optional<fs::path>& base);
// The base of a thread's worktrees: three folders above its first root's worktree; none when it has
// no roots or that path is too short.
std::optional<fs::path> thread_worktree_base(const ThreadRecord& thread);

// Why the branch (or a worktree folder it would get) is taken, or nothing when it is free: a thread
// of the list already on that branch (its branch, or its id), or something already at one of the
// worktree paths.
Result<std::optional<std::string>> branch_in_use(const std::vector<ThreadRecord>& threads,
                                                 std::string_view branch, std::string_view slug,
                                                 const std::vector<fs::path>& repos,
                                                 const std::optional<fs::path>& base);
Result<std::optional<std::string>> branch_in_use(const ThreadSource& threads, std::string_view branch,
                                                 std::string_view slug, const std::vector<fs::path>& repos,
                                                 const std::optional<fs::path>& base);

// The name proposed for a copy of the thread: "<name> (copia)", then "<name> (copia N)" for N from
// 2 to 99, the first whose branch is free. Reserves nothing.
Result<std::string> suggest_copy_name(const ThreadSource& threads, std::string_view thread_id);

}  // namespace tarnwick::threads
