/*
 * Runs the git steps that change a repository: staging, committing, fetching, merging and pushing.
 * Single steps go through run_unlocked or run_locked, which both refuse a folder whose git writes
 * would land elsewhere. The longer flows take repo_lock themselves, check the folder's state, act,
 * and compare or read HEAD at the end, so the checks and the change they guard sit under one lock.
 * A merge that stops on conflicts is aborted, and its paths are put into the error the caller
 * gets.
 */
#include "git/flows.h"

#include <algorithm>
#include <mutex>

#include "core/try.h"
#include "core/utf8.h"
#include "git/containment.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/status.h"
#include "git/text.h"

namespace tarnwick::git {
namespace {

bool is_blank(std::string_view text) { return app::trim_unicode_space(text).empty(); }

// Each step here writes: the repository's branches, index or remote-tracking refs. A folder whose
// `.git` file or core.worktree leads elsewhere would have them written in another repository.
Result<void> run_unlocked(const fs::path& folder, std::vector<std::string> args, std::string_view what) {
    TRY_VOID(refuse_writes_outside(folder, what));
    return run_git_checked(git_command_args(folder, args), what, {});
}

// The flows below that hold repo_lock themselves use run_unlocked for their steps and never come
// through here.
Result<void> run_locked(const fs::path& folder, std::vector<std::string> args, std::string_view what) {
    TRY_VOID(refuse_writes_outside(folder, what));
    return run_git_network_locked(folder, git_command_args(folder, args), "git", what, {});
}

// What git said in an error: the text of a gitError, the message of anything else.
std::string git_text_of(const AppError& error) {
    if (error.kind() == ErrorKind::git_error && !error.fields().empty())
        if (const auto* text = std::get_if<std::string>(&error.fields().front())) return *text;
    return error.message();
}

// The full name of a branch to push: a name like "+main" or "a:b" would otherwise be read as a
// forced or a renaming refspec.
std::string pushed_ref(std::string_view branch) { return "refs/heads/" + std::string(branch); }

std::vector<std::string> texts_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(path.string());
    return out;
}

// A path under the folder as the folder sees it, '\' read as '/'; the full path when it lies elsewhere.
std::string relative_text(const fs::path& path, const fs::path& folder) {
    std::string text = path.string();
    std::string base = folder.string();
    std::ranges::replace(text, '\\', '/');
    std::ranges::replace(base, '\\', '/');
    while (base.ends_with('/') && base.size() > 1) base.pop_back();
    // The separator after the base must match too. Under "/w/app", "/w/app/src/a.cpp" gives
    // "src/a.cpp", while "/w/apple/x" has an 'l' at that place and stays whole. The folder itself
    // also stays whole.
    if (text.starts_with(base) && text.size() > base.size() && text[base.size()] == '/')
        return text.substr(base.size() + 1);
    return text;
}

// Ends a merge that failed. With unmerged paths it is aborted; `conflicted` builds the answer from
// the paths and, when the abort failed too, its text.
Result<void> settle_failed_merge(
    const fs::path& folder, const AppError& merge_error,
    const std::function<AppError(std::vector<std::string>, std::optional<std::string>)>& conflicted) {
    // Read before the abort, which clears the unmerged entries from the index.
    auto paths = TRY(unmerged_paths(folder));
    // No unmerged path means the merge failed for another reason, such as an unknown reference, so
    // git's own error is passed on and nothing is aborted.
    if (paths.empty()) return std::unexpected(merge_error);
    auto aborted = run_unlocked(folder, {"merge", "--abort"}, "aborting the merge");
    // This function ends in an error on every path. When the abort failed as well, its text goes
    // along, because the folder may then still be in the middle of the merge.
    return std::unexpected(
        conflicted(std::move(paths), aborted ? std::nullopt : std::optional(git_text_of(aborted.error()))));
}

}  // namespace

Result<void> report_branch_merge_conflict(const Result<void>& merged, const fs::path& folder) {
    if (merged) return {};
    return settle_failed_merge(folder, merged.error(), [](auto paths, auto abort_failure) {
        // The flag is passed beside the text, so a failed abort that left no words still differs
        // from one that worked.
        return errors::development_merge_conflicted(std::move(paths), abort_failure.value_or(""),
                                                    abort_failure.has_value());
    });
}

Result<void> report_trunk_merge_conflict(const Result<void>& merged, const fs::path& folder,
                                         std::string_view trunk) {
    if (merged) return {};
    return settle_failed_merge(folder, merged.error(), [&](auto paths, auto abort_failure) {
        // Two different errors: here the abort failed and the folder needs attention; below it
        // worked and only the clash is reported.
        if (abort_failure)
            return errors::governance_refresh_incomplete(*abort_failure, std::move(paths),
                                                         std::string(trunk));
        return errors::governance_bring_unresolved(std::move(paths));
    });
}

nlohmann::ordered_json to_json(const BroughtTrunk& brought) {
    return {{"trunk", brought.trunk}, {"clashes", brought.clashes}, {"changed", brought.changed}};
}

nlohmann::ordered_json to_json(const PublishOutcome& outcome) {
    // An absent commit or failed step is left out and not written as null; "ok" is there in both
    // cases.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    if (outcome.commit) out["commit"] = *outcome.commit;
    if (outcome.failed_step) out["failedStep"] = *outcome.failed_step;
    out["ok"] = outcome.ok;
    return out;
}

void forward_output_line(const PublishSink& sink, std::string text) {
    sink({.kind = PublishStepEvent::Kind::output, .text = std::move(text)});
}

Result<void> git_commit(const fs::path& folder, std::string_view message) {
    // Refused before git runs, so a blank message gets its own error and not git's wording.
    if (is_blank(message)) return std::unexpected(errors::empty_message());
    return run_unlocked(folder, {"commit", "-m", std::string(message)}, "committing");
}

Result<std::string> commit_and_read_head(const fs::path& folder, std::string_view message) {
    if (is_blank(message)) return std::unexpected(errors::empty_message());
    TRY_VOID(run_locked(folder, {"commit", "-m", std::string(message)}, "committing"));
    // HEAD is the new commit only because the commit above succeeded; a failure has already
    // returned.
    auto head = TRY(run_git_args(folder, {"rev-parse", "HEAD"}, "reading the new commit"));
    return std::string(app::trim_unicode_space(head));
}

Result<void> git_add_file(const fs::path& folder, std::string_view path) {
    // "--" lets a file whose name starts with '-' be added as a file.
    return run_unlocked(folder, {"add", "--", std::string(path)}, "adding the file");
}

Result<void> git_add_file_locked(const fs::path& folder, std::string_view path) {
    return run_locked(folder, {"add", "--", std::string(path)}, "adding the file");
}

// Guards gestures meant for one file. The reasons run from the plainest to the one that needs the
// path resolved, and the first that applies is reported.
Result<void> check_single_file_path(const fs::path& root, std::string_view path) {
    auto refuse = [&](std::string reason) {
        return std::unexpected(
            errors::discard_path_outside_root(std::string(path), root.string(), std::move(reason)));
    };
    if (is_blank(path)) return refuse("no file was named");
    if (path == "." || path == "./")
        return refuse("'.' is every file in the root, and this gesture takes one");
    if (!resolve_path_in_root(root, path)) return refuse("it leaves the root");
    return {};
}

Result<void> unstage_file(const fs::path& folder, std::string_view path) {
    TRY_VOID(check_single_file_path(folder, path));
    // Sets the index entry back to HEAD's and leaves the file in the worktree as it is. A path
    // that failed the check above never gets here.
    return run_unlocked(folder, {"restore", "--staged", "--", std::string(path)}, "unstaging the file");
}

Result<void> fetch_origin(const fs::path& folder) {
    return run_unlocked(folder, {"fetch", "origin"}, "fetching origin");
}

Result<void> publish_branch(const fs::path& folder, std::string_view branch) {
    // Records origin's branch as the upstream, so that push_arguments can answer a plain push next
    // time.
    return run_unlocked(folder, {"push", "--set-upstream", "--end-of-options", "origin", pushed_ref(branch)},
                        "publishing the branch");
}

Result<void> publish_branch_locked(const fs::path& folder, std::string_view branch) {
    return run_locked(folder, {"push", "--set-upstream", "--end-of-options", "origin", pushed_ref(branch)},
                      "publishing the branch");
}

// Any answer but a clear yes takes the full form, which works with or without an upstream. A
// branch "fix" that tracks nothing gives push --set-upstream --end-of-options origin
// refs/heads/fix.
std::vector<std::string> push_arguments(const fs::path& folder, std::string_view branch) {
    if (tracks_upstream(folder, branch) == OptionalBool::yes) return {"push"};
    return {"push", "--set-upstream", "--end-of-options", "origin", pushed_ref(branch)};
}

Result<void> push_branch(const fs::path& folder, std::string_view branch) {
    return run_unlocked(folder, push_arguments(folder, branch), "pushing the branch");
}

Result<std::vector<std::string>> unmerged_paths(const fs::path& folder) {
    // The U filter keeps only paths a merge left in conflict, and core.quotePath=false prints
    // names beyond ASCII as they are.
    auto out =
        TRY(run_git_args(folder, {"-c", "core.quotePath=false", "diff", "--name-only", "--diff-filter=U"},
                         "reading the unmerged paths"));
    std::vector<std::string> paths;
    for (std::string_view line : output_lines(out)) {
        auto path = app::trim_unicode_space(line);
        if (!path.empty()) paths.emplace_back(path);
    }
    return paths;
}

// Reads the output of `merge-tree --write-tree --name-only`: the id of the merged tree, the
// clashing paths, a blank line, then messages. An id line, "a.txt", "b.txt", a blank line and
// "Auto-merging a.txt" give a.txt and b.txt. None means the text has another form, such as an
// error message; an empty list means it was read and names no clash.
std::optional<std::vector<std::string>> merge_tree_clashes(std::string_view output) {
    auto lines = output_lines(output);
    if (lines.empty()) return std::nullopt;
    const auto tree = app::trim_unicode_space(lines.front());
    // A tree id has 40 digits in a SHA-1 repository and 64 in a SHA-256 one.
    if ((tree.size() != 40 && tree.size() != 64) ||
        !std::ranges::all_of(tree, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Messages follow the blank line and would otherwise be taken for paths.
        if (is_blank(lines[i])) break;
        if (std::ranges::find(paths, lines[i]) == paths.end()) paths.emplace_back(lines[i]);
    }
    return paths;
}

std::vector<fs::path> drop_agent_paths(const std::vector<fs::path>& paths, const fs::path& folder) {
    std::vector<fs::path> kept;
    for (const auto& path : paths) {
        const std::string relative = relative_text(path, folder);
        // Matches the folder itself and what lies below it; ".agents/x" is kept, as is a path
        // outside the folder.
        if (relative == ".agent" || relative.starts_with(".agent/")) continue;
        kept.push_back(path);
    }
    return kept;
}

// Answers whether the merge moved HEAD. The lock spans the fetch, both reads of HEAD and the
// merge, so another holder of it cannot move the branch in between and falsify the answer.
Result<bool> merge_origin_trunk(const fs::path& folder, std::string_view trunk) {
    const std::string reference(trunk);
    if (is_blank(reference) || looks_like_option(reference))
        return std::unexpected(
            errors::git_error("refreshing from the trunk: '" + reference + "' is not a reference"));
    auto lock = repo_lock(folder);
    std::lock_guard held(*lock);
    TRY_VOID(run_unlocked(folder, {"fetch", "origin"}, "fetching origin"));
    const auto before = TRY(head_commit(folder));
    auto merged =
        run_unlocked(folder, {"merge", "--no-edit", "--end-of-options", reference}, "merging " + reference);
    // When the branch already holds the trunk, git succeeds without a new commit; both ids are
    // then equal and the answer is false.
    if (merged) return TRY(head_commit(folder)) != before;
    auto settled = settle_failed_merge(folder, merged.error(), [&](auto paths, auto abort_failure) {
        if (abort_failure)
            return errors::governance_refresh_incomplete(*abort_failure, std::move(paths), reference);
        return errors::governance_refresh_conflict(std::move(paths), reference);
    });
    // settle_failed_merge has no success path, so there is always an error to take here.
    return std::unexpected(settled.error());
}

// The branch and the changes are checked under the same lock as the merge, so what was checked is
// what gets merged into as far as other holders of the lock go.
Result<void> merge_task_branch(const fs::path& folder, std::string_view expected_branch,
                               std::string_view task_branch) {
    auto lock = repo_lock(folder);
    std::lock_guard held(*lock);
    const auto current = TRY(current_branch(folder));
    if (current != expected_branch) {
        // current_branch answers "HEAD" when no branch is checked out.
        std::string reason = current == "HEAD" ? folder.string() + " has a detached HEAD"
                                               : folder.string() + " is on '" + current + "'";
        return std::unexpected(
            errors::development_merge_refused(std::string(expected_branch), std::move(reason), {}));
    }
    const auto changed = TRY(changed_paths(folder));
    // Uncommitted work must be gone first: a conflict ends in `merge --abort`, which cannot always
    // restore changes that were there before. Unlike in bring_trunk_in, .agent paths count here
    // too.
    if (!changed.empty())
        return std::unexpected(errors::development_merge_refused(
            std::string(expected_branch), folder.string() + " has uncommitted changes", texts_of(changed)));
    // --no-ff makes a merge commit even where the branch could simply move forward, so the task
    // stays visible as one merge.
    auto merged =
        run_unlocked(folder, {"merge", "--no-ff", "--no-edit", "--end-of-options", std::string(task_branch)},
                     "merging the task's branch");
    return report_branch_merge_conflict(merged, folder);
}

// Merges the trunk with this branch winning each clash, and tells which files clashed. Nothing is
// fetched here: the reference is taken as the repository has it now.
Result<BroughtTrunk> bring_trunk_in(const fs::path& folder, std::string_view trunk) {
    auto lock = repo_lock(folder);
    std::lock_guard held(*lock);
    const std::string reference(trunk);
    if (is_blank(reference) || looks_like_option(reference))
        return std::unexpected(
            errors::git_error("bringing the trunk in: '" + reference + "' is not a reference"));
    if (TRY(current_branch(folder)) == "HEAD")
        return std::unexpected(errors::governance_refresh_detached(folder.string(), reference));
    // Changes under .agent do not stop the refresh.
    const auto dirty = drop_agent_paths(TRY(changed_paths(folder)), folder);
    if (!dirty.empty()) {
        std::vector<std::string> shown;
        for (const auto& path : dirty) shown.push_back(relative_text(path, folder));
        return std::unexpected(errors::governance_refresh_dirty(std::move(shown)));
    }
    // The preview writes its trees into the object store already.
    TRY_VOID(refuse_writes_outside(folder, "bringing the trunk in"));
    constexpr std::string_view finding = "finding what the trunk would clash with";
    // The real merge below settles clashing lines by itself and would not tell of them, so the
    // clashes are worked out beforehand. merge-tree does this without touching the worktree or the
    // index.
    auto preview = TRY(run_git_capture(folder,
                                       {"-c", "core.quotePath=false", "merge-tree", "--write-tree",
                                        "--name-only", "--end-of-options", "HEAD", reference},
                                       finding));
    BroughtTrunk brought{.trunk = reference};
    // Exit 1 means the preview ran and found clashes, 0 that it found none; other codes are
    // failures.
    if (preview.code == 1) {
        auto clashes = merge_tree_clashes(preview.text);
        if (!clashes) return std::unexpected(errors::git_error(std::string(finding) + ": " + preview.text));
        brought.clashes = std::move(*clashes);
    } else if (preview.code != 0) {
        return std::unexpected(errors::git_error(std::string(finding) + ": " + preview.text));
    }
    const auto before = TRY(head_commit(folder));
    // "-X ours" takes this branch's side only where lines clash; the trunk's other changes still
    // come in. Some conflicts have no lines to choose between, such as a file changed here and
    // deleted there, and still fail the merge.
    auto merged = run_unlocked(folder, {"merge", "--no-edit", "-X", "ours", "--end-of-options", reference},
                               "bringing the trunk in");
    TRY_VOID(report_trunk_merge_conflict(merged, folder, reference));
    // Stays false when the branch already held the trunk.
    brought.changed = TRY(head_commit(folder)) != before;
    return brought;
}

Result<PublishOutcome> stage_commit_push(const fs::path& folder, const std::optional<std::string>& message,
                                         bool stage, std::string_view branch, const PublishSink& sink) {
    using Kind = PublishStepEvent::Kind;
    // Needed here because the steps go straight to run_git_streamed and not through run_unlocked,
    // which would have asked.
    TRY_VOID(refuse_writes_outside(folder, "publishing"));
    auto lock = repo_lock(folder);
    std::lock_guard held(*lock);
    const auto forward = [&](std::string text) { forward_output_line(sink, std::move(text)); };
    // Runs one step's command with its started and finished events; its exit code.
    const auto step = [&](const char* name, std::string shown, std::vector<std::string> args,
                          std::string_view what) -> Result<int> {
        sink({.kind = Kind::started, .step = name, .text = std::move(shown)});
        // If the run itself fails, TRY returns at once and no finished event is sent; a non-zero
        // exit code does get one and is judged by the caller.
        const int code = TRY(run_git_streamed(git_command_args(folder, args), what, forward));
        sink({.kind = Kind::finished, .step = name, .code = code});
        return code;
    };
    // A step git refused is an outcome with ok false, not an error, so the caller learns which
    // step it was.
    const auto failed = [](const char* name) { return PublishOutcome{.failed_step = name, .ok = false}; };

    if (stage) {
        if (TRY(step("stage", "git add -A", {"add", "-A"}, "staging everything")) != 0)
            return failed("stage");
    } else {
        sink({.kind = Kind::skipped, .step = "stage", .text = "nothing to stage"});
    }

    // Exit 0 means the index equals HEAD. Only the commit is skipped then; the push still runs, so
    // commits made earlier go out. The message is checked only when there is something to commit,
    // which lets a push alone go without one.
    if (git_exits_zero(folder, {"diff", "--cached", "--quiet"})) {
        sink({.kind = Kind::skipped, .step = "commit", .text = "nothing staged to commit"});
    } else {
        const std::string text = message.value_or("");
        if (is_blank(text)) return std::unexpected(errors::empty_message());
        if (TRY(step("commit", "git commit -m " + text, {"commit", "-m", text}, "committing")) != 0)
            return failed("commit");
    }

    // Asks about the branch checked out in the folder, which is also what a plain `git push` works
    // from.
    const bool has_upstream =
        git_exits_zero(folder, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"});
    const int pushed =
        has_upstream ? TRY(step("push", "git push", {"push"}, "pushing"))
                     : TRY(step("push", "git push --set-upstream origin " + std::string(branch),
                                {"push", "--set-upstream", "--end-of-options", "origin", pushed_ref(branch)},
                                "pushing"));
    if (pushed != 0) return failed("push");

    // Read with the lock still held, so it names the commit that the push above started from.
    auto head = TRY(run_git_args(folder, {"rev-parse", "HEAD"}, "reading the published commit"));
    return PublishOutcome{.commit = std::string(app::trim_unicode_space(head)), .ok = true};
}

}  // namespace tarnwick::git
