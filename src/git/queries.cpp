/*
 * Answers questions about a repository by running one or more git commands and reading their
 * output or exit code. Where a caller must tell "no" from "could not ask", the code looks at the
 * exit status itself or returns a third value; a few helpers fold failure into an empty or
 * negative answer instead. Names that come from outside are put behind a fixed prefix, placed
 * after "--", or checked first, so that git does not read them as options. No state is kept
 * between calls, so two answers may describe different moments.
 */
#include "git/queries.h"
#include "core/expected.h"

#include <algorithm>

#include "core/utf8.h"
#include "git/branch_names.h"
#include "git/text.h"

namespace tarnwick::git {

// Reports a mismatch only when both names are known. An unreadable or empty current branch, or no
// expectation, counts as no mismatch, so none does not prove that the branches agree.
std::optional<BranchMismatch> branch_mismatch(std::string_view expected, const Result<std::string>& current) {
    if (!current || expected.empty() || current->empty() || *current == expected) return std::nullopt;
    return BranchMismatch{std::string(expected), *current};
}

// On a detached HEAD git prints the word "HEAD" here, which read_slot_facts tests for. Trimming
// removes the newline git ends its answer with.
Result<std::string> current_branch(const fs::path& folder) {
    auto out = run_git_args(folder, {"rev-parse", "--abbrev-ref", "HEAD"}, "reading the current branch");
    if (!out) return std::unexpected(out.error());
    return std::string(app::trim_unicode_space(*out));
}

Result<std::string> head_commit(const fs::path& folder) {
    auto out = run_git_args(folder, {"rev-parse", "HEAD"}, "reading HEAD");
    if (!out) return std::unexpected(out.error());
    return std::string(app::trim_unicode_space(*out));
}

// The folder is tested first so that no process is started for a missing one. A subfolder of a
// repository also counts, since git searches upwards; any failure, even git not starting, reads as
// no.
bool is_git_repository(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    return run_git_args(folder, {"rev-parse", "--git-dir"}, "rev-parse").has_value();
}

Result<bool> is_linked_worktree(const fs::path& folder) {
    auto git_dir = run_git_args(folder, {"rev-parse", "--git-dir"}, "locating the git directory");
    if (!git_dir) return std::unexpected(git_dir.error());
    auto common =
        run_git_args(folder, {"rev-parse", "--git-common-dir"}, "locating the common git directory");
    if (!common) return std::unexpected(common.error());
    // In the top folder of the main worktree both answers are ".git". A linked worktree has a
    // folder of its own, such as "/r/.git/worktrees/a" beside the common "/r/.git", so the texts
    // differ.
    return app::trim_unicode_space(*git_dir) != app::trim_unicode_space(*common);
}

// One command answers both questions, a line for each in the order of the options. The path format
// must come first, as it applies to the options after it.
Result<GitFolders> git_folders_of(const fs::path& folder) {
    auto out = run_git_args(folder,
                            {"rev-parse", "--path-format=absolute", "--absolute-git-dir", "--git-common-dir"},
                            "locating the git folders");
    if (!out) return std::unexpected(out.error());
    std::string_view text = *out;
    // Each call takes the next line off the front of the text, and gives an empty path once
    // nothing is left.
    auto line = [&text]() {
        auto end = text.find('\n');
        std::string_view got = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        return fs::path(std::string(app::trim_unicode_space(got)));
    };
    // Braces guarantee evaluation from left to right, so the first line goes to `own` and the
    // second to `common`. Parentheses would leave the order open.
    GitFolders folders{line(), line()};
    // If git prints only one line, the second path is empty and ends up here as an error.
    if (folders.own.empty() || folders.common.empty())
        return std::unexpected(errors::git_error("git named no git folder for " + folder.string()));
    return folders;
}

// The full prefix limits the test to local branches, so a tag of the same name does not match, and
// a name starting with '-' cannot act as an option.
OptionalBool local_branch_exists(const fs::path& folder, std::string_view branch) {
    return git_exit_test(folder, {"rev-parse", "--verify", "--quiet", "refs/heads/" + std::string(branch)});
}

// Asks the local copy of the remote's branches, without contacting the remote: the answer is as
// old as the last fetch.
OptionalBool remote_branch_exists(const fs::path& folder, std::string_view branch) {
    return git_exit_test(folder,
                         {"rev-parse", "--verify", "--quiet", "refs/remotes/origin/" + std::string(branch)});
}

OptionalBool is_valid_branch_name(const fs::path& folder, std::string_view name) {
    // Our own rules first: they refuse every name that could be read as an option, and a few that git
    // takes but that would not name the branch they read as.
    if (!is_allowed_branch_name(name)) return OptionalBool::no;
    auto output =
        run_git_process(git_command_args(folder, {"check-ref-format", "--branch", std::string(name)}));
    // A git that could not be run says nothing about the name, so this is unknown and not no.
    if (!output) return OptionalBool::unknown;
    return output->status.as_code() == 0 ? OptionalBool::yes : OptionalBool::no;
}

// Has three outcomes: the trimmed value, an empty optional when the key is not set, and
// ConfigUnknown when git could not tell.
Expected<std::optional<std::string>, ConfigUnknown> git_config_value(const fs::path& folder,
                                                                     std::string_view key) {
    if (looks_like_option(key)) return std::unexpected(ConfigUnknown{});
    auto output = run_git_process(git_command_args(folder, {"config", "--get", std::string(key)}));
    if (!output) return std::unexpected(ConfigUnknown{});
    if (output->status.as_code() == 0)
        return std::optional<std::string>(
            std::string(app::trim_unicode_space(app::to_valid_utf8(output->out))));
    // Exit code 1 is how git config --get reports a missing key; other failures use other codes
    // and must not look like an unset value.
    if (output->status.as_code() == 1) return std::optional<std::string>();
    return std::unexpected(ConfigUnknown{});
}

OptionalBool branch_has_remote(const fs::path& folder, std::string_view branch) {
    return git_exit_test(folder, {"config", "--get", "branch." + std::string(branch) + ".remote"});
}

OptionalBool tracks_upstream(const fs::path& folder, std::string_view branch) {
    const std::string b(branch);
    auto remote = git_config_value(folder, "branch." + b + ".remote");
    if (!remote) return OptionalBool::unknown;
    auto merge = git_config_value(folder, "branch." + b + ".merge");
    if (!merge) return OptionalBool::unknown;
    // An unset key is an empty optional and equals neither text, so it gives no. For branch "fix",
    // origin with "refs/heads/fix" is a yes, while origin with "refs/heads/main" is a no.
    return (*remote == "origin" && *merge == "refs/heads/" + b) ? OptionalBool::yes : OptionalBool::no;
}

Result<bool> is_git_ignored(const fs::path& folder, std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    // Without its leading slashes the path is relative to the folder and not to the file system
    // root: "/build/x" is asked as "build/x".
    const std::string stripped(path);
    auto output = run_git_process(git_command_args(folder, {"check-ignore", "-q", "--", stripped}));
    if (!output)
        return std::unexpected(errors::git_error("could not run git (asking about " + stripped +
                                                 "): " + output.error().message()));
    if (output->status.as_code() == 0) return true;
    // check-ignore ends with 1 for a path that is not ignored and with 128 on a fatal error, so
    // only 1 may be read as no.
    if (output->status.as_code() == 1) return false;
    return std::unexpected(
        errors::git_error("asking whether git ignores " + stripped + ": " +
                          std::string(app::trim_unicode_space(app::to_valid_utf8(output->err)))));
}

std::vector<std::string> list_local_branches(const fs::path& folder) {
    auto output = run_git_process(
        git_command_args(folder, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}));
    // Failure and a repository without branches both give an empty list; callers cannot tell them
    // apart.
    if (!output || output->status.as_code() != 0) return {};
    std::vector<std::string> branches;
    const std::string text = app::to_valid_utf8(output->out);
    for (std::string_view line : output_lines(text))
        if (!line.empty()) branches.emplace_back(line);
    std::sort(branches.begin(), branches.end());
    return branches;
}

// A commit counts as its own ancestor, so equal commits give true.
Result<bool> is_ancestor_of(const fs::path& folder, std::string_view a, std::string_view b) {
    const std::string asked = "'" + std::string(a) + "' '" + std::string(b) + "'";
    // The names go to git with no "--" before them, so one starting with '-' is refused before
    // anything runs.
    if (looks_like_option(a) || looks_like_option(b))
        return std::unexpected(errors::git_query_failed(
            "git merge-base --is-ancestor " + asked +
            " was not run: a commit name that starts with '-' could be read as an option"));
    auto output = run_git_process(
        git_command_args(folder, {"merge-base", "--is-ancestor", std::string(a), std::string(b)}));
    if (!output)
        return std::unexpected(errors::git_query_failed("could not run git (is '" + std::string(a) +
                                                        "' contained in '" + std::string(b) +
                                                        "'): " + output.error().message()));
    if (output->status.as_code() == 0) return true;
    // Exit code 1 is the real "no". An unknown commit ends with another code and becomes an error,
    // so it is not mistaken for an unmerged one.
    if (output->status.as_code() == 1) return false;
    return std::unexpected(
        errors::git_query_failed("git merge-base --is-ancestor " + asked + " ended with exit " +
                                 std::to_string(output->status.as_code()) + ": " +
                                 std::string(app::trim_unicode_space(app::to_valid_utf8(output->err)))));
}

Result<bool> worktree_has_changes(const fs::path& folder) {
    auto out = run_git_args(folder, {"status", "--porcelain"}, "checking for changes in " + folder.string());
    if (!out) return std::unexpected(out.error());
    // The porcelain form prints a line per change and nothing otherwise. Untracked files count
    // too, unless git's configuration hides them; ignored files do not.
    return !app::trim_unicode_space(*out).empty();
}

// With -z entries end in a null byte and paths are not quoted, so names with spaces or newlines
// arrive intact. The entry "!! build/" is kept as "build/".
Result<std::vector<std::string>> ignored_entries(const fs::path& folder) {
    auto out =
        run_git_args(folder, {"status", "--porcelain=v1", "-z", "--ignored", "--untracked-files=normal"},
                     "listing the ignored files in " + folder.string());
    if (!out) return std::unexpected(out.error());
    std::vector<std::string> ignored;
    // Reading stops at the limit, so a list of exactly that length may be cut short.
    for (std::string_view rest = *out; !rest.empty() && ignored.size() < kMaxIgnoredEntries;) {
        auto end = rest.find('\0');
        auto entry = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (entry.starts_with("!! ")) ignored.emplace_back(entry.substr(3));
        // A rename's second path follows as an entry of its own.
        else if (entry.starts_with('R') || entry.starts_with('C')) {
            // That second path has no status letters and would otherwise be parsed as an entry.
            // From "R  new", "old", "!! tmp/" the loop skips "old" and keeps "tmp/".
            auto next = rest.find('\0');
            rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
        }
    }
    return ignored;
}

Result<std::string> resolve_integration_commit(const fs::path& folder, std::string_view branch) {
    const std::string b(branch);
    // The "^{commit}" suffix makes git follow the name to a commit and fail if there is none. The
    // branch is seen as of the last fetch.
    auto out = run_git_args(folder, {"rev-parse", "--verify", "origin/" + b + "^{commit}"},
                            "resolving the integration branch");
    if (!out)
        return std::unexpected(errors::git_query_failed(
            "origin/" + b + " is not in this clone: fetch that branch and press again"));
    return std::string(app::trim_unicode_space(*out));
}

// The remote's copy wins when both exist, so "main" usually resolves to "origin/main" in a clone.
// An unknown answer is treated like a missing branch, and the next place is tried.
std::optional<std::string> resolve_branch_ref(const fs::path& folder, std::string_view branch) {
    if (remote_branch_exists(folder, branch) == OptionalBool::yes) return "origin/" + std::string(branch);
    if (local_branch_exists(folder, branch) == OptionalBool::yes) return std::string(branch);
    return std::nullopt;
}

}  // namespace tarnwick::git
