// Interactive rebase: the whole plan of the log view (one entry per commit) checked against the
// repository and carried out by git's own interactive rebase with a prepared todo list. New messages
// are set by `exec` lines that amend the commit just made from files of the work folder
// "tarnwick-rebase" in the repository's git folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vcs/cli.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

enum class RebaseAction : std::uint8_t { pick, reword, edit, squash, fixup, drop };

struct RebaseEntry {
    std::string commit;
    RebaseAction action = RebaseAction::pick;
    std::optional<std::string> message;
    bool operator==(const RebaseEntry&) const = default;
};

// Rewrites the commits after `base` as `entries` say: every commit of the range exactly once, in
// any order. An absent or blank base rebases every commit reachable from HEAD (`--root`). Each
// output line of git reaches `on_line`; a rebase that stops at an `edit` entry is a success.
Result<void> interactive_rebase(const RepoHandle& repo, const std::optional<std::string>& base,
                                const std::vector<RebaseEntry>& entries, const GitCancel& cancel,
                                const std::function<void(const std::string&)>& on_line);

// ---- the pieces, for their tests ----

// "tarnwick-rebase" in the repository's own git folder.
fs::path rebase_work_folder(const RepoHandle& repo);

// Equal ids collapse into one.
std::set<std::string> rebase_commit_set(const std::vector<std::string>& ids);

// The todo list and the message files ("msg-<position>", trimmed text) of a plan whose commits are
// already resolved to full ids (`ids[i]` for `entries[i]`), with the exec lines pointing into
// `work_folder`. Refuses a plan that starts with a squash or fixup after its leading drops, a message
// on a commit that a following squash or fixup folds into, and a work folder whose path holds a line
// break (a todo line cannot carry it).
struct RebaseTodo {
    std::string todo;
    std::vector<std::pair<std::string, std::string>> messages;  // file name, content
};
Result<RebaseTodo> plan_rebase_todo(const std::vector<RebaseEntry>& entries,
                                    const std::vector<std::string>& ids, const fs::path& work_folder);

// One word for the POSIX shell that git runs its sequence editor and exec lines with: single quotes
// around the text, each `'` written as `'\''`. The Windows form takes the path as text (invalid
// sequences replaced) and turns every backslash into "/", as git's shell there wants; a POSIX path
// keeps its bytes, backslashes included, since they are ordinary file-name characters here.
enum class ShellPathStyle : std::uint8_t { posix, windows };
std::string shell_quote_path(std::string_view path, ShellPathStyle style);
// The host's form.
std::string shell_quote_path(const fs::path& path);

}  // namespace tarnwick::vcs
