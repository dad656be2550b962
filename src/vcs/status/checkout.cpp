/*
 * Turns a picked name into a git command line, runs it and sorts the result into a CheckoutOutcome
 * or an error. checkout_branch gets the line from checkout_plan, which tries the name as a local
 * branch, a remote branch and then a revision, and may answer without switching. When git refuses
 * over local changes, its error text yields the files, which are reported or, in smart mode,
 * stashed and popped around a second try by checkout_smart. That round trip relies on counting
 * stash entries before and after the push.
 */
#include "vcs/status/checkout.h"
#include "core/expected.h"

#include <array>
#include <utility>

#include <git2.h>

#include "core/try.h"
#include "core/utf8.h"
#include "vcs/diff/file_versions.h"
#include "vcs/history/revisions.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

using nlohmann::json;

// The order matters: read_checkout_options_read tells the members apart by their index here, 0 for
// the mode and 1 for the diverged choice.
constexpr std::array<std::string_view, 2> kCheckoutOptionMembers{"mode", "diverged"};
// Searched for as a substring, so the words git puts before it and the operation it names after it
// do not matter. The match needs git's English wording.
constexpr std::string_view kOverwritten = "local changes to the following files would be overwritten";

// Whether the reference exists; a lookup that fails for another reason than a missing (or
// impossible) name is the reader's error.
Result<bool> checkout_has_ref(const Reader& reader, const std::string& name) {
    git_reference* ref = nullptr;
    const int rc = git_reference_lookup(&ref, reader.get(), name.c_str());
    if (rc == 0) {
        git_reference_free(ref);
        return true;
    }
    // A text that cannot be a ref name counts as missing. HEAD~2, for one, is refused by libgit2
    // as a ref name, and must fall through to the revision lookup in checkout_plan instead of
    // failing here.
    if (rc == GIT_ENOTFOUND || rc == GIT_EINVALIDSPEC) {
        git_error_clear();
        return false;
    }
    return std::unexpected(reader_error());
}

AppError checkout_failure(const std::vector<std::string>& args, const GitOutput& output) {
    return classify_git_failure(args, output.err, output.out, output.code);
}

// After a pop or rebase that did not succeed: its conflicts, or its failure when there are none.
Result<CheckoutOutcome> checkout_conflicts_or(const RepoHandle& repo, const std::vector<std::string>& what,
                                              const GitOutput& output) {
    // The index decides, not git's wording: unmerged paths mean the command stopped on conflicts,
    // and none means it failed for another reason.
    auto unmerged = unmerged_index_paths(repo);
    if (!unmerged) return std::unexpected(unmerged.error());
    if (unmerged->empty()) return std::unexpected(checkout_failure(what, output));
    return CheckoutOutcome{.kind = CheckoutOutcome::Kind::conflicts, .files = std::move(*unmerged)};
}

// A failure after the changes were set aside, while their stash entry is still there, says where
// they are: otherwise the user would take them for lost.
AppError checkout_stash_kept(const RepoHandle& repo, AppError error, std::size_t stashed_count,
                             const std::string& stash_message) {
    // stashed_count is the count taken right after the push. Another number means the entry can no
    // longer be assumed to be there, and a failed count proves nothing; in both cases the error
    // goes back as it came.
    auto now = stash_entry_count(repo);
    if (now && *now == stashed_count)
        return vcs_error(
            failure_text(error) + "\nthe local changes are kept in the stash \"" + stash_message + "\"",
            failure_kind(error));
    return error;
}

// Runs after git refused the switch in args over local changes: stash them, repeat the same line,
// pop. A clean pop ends as done and a conflicted one as the conflicts outcome with its files. When
// the second switch fails, the changes are put back and the switch's error is returned.
Result<CheckoutOutcome> checkout_smart(const RepoHandle& repo, const std::string& branch,
                                       const std::vector<std::string>& args) {
    auto before = stash_entry_count(repo);
    if (!before) return std::unexpected(before.error());
    const std::string stash_message = "Uncommitted changes before checkout of " + branch;
    auto pushed = run_git_strict(repo.root, {"stash", "push", "-q", "-m", stash_message});
    if (!pushed) return std::unexpected(pushed.error());
    auto after = stash_entry_count(repo);
    if (!after) return std::unexpected(after.error());
    // `git stash push` also exits with zero when it found nothing to save. Without this check the
    // later pop would take an older entry: with 2 entries before and 2 after, the top one is not
    // from this checkout.
    if (*after == *before)
        return std::unexpected(vcs_error("could not save the local changes", VcsErrorKind::Failed));
    auto switched = run_git_strict(repo.root, args);
    if (!switched) {
        // The switch did not happen, so the changes return to the commit they came from and
        // --index can restore what was staged as staged. If this pop fails, its error is returned
        // in place of the switch's.
        auto restored = run_git_strict(repo.root, {"stash", "pop", "-q", "--index"});
        if (!restored)
            return std::unexpected(checkout_stash_kept(repo, restored.error(), *after, stash_message));
        return std::unexpected(switched.error());
    }
    // No --index here, as the changes land on another commit. run_git is used instead of
    // run_git_strict because a non-zero exit may mean conflicts, which are an outcome and not an
    // error.
    auto popped = run_git(repo.root, {"stash", "pop", "-q"});
    if (!popped) return std::unexpected(checkout_stash_kept(repo, popped.error(), *after, stash_message));
    if (popped->success()) return CheckoutOutcome{};
    // git keeps the entry after a conflicted pop; so does the checkout.
    auto outcome = checkout_conflicts_or(repo, {"stash", "pop"}, *popped);
    if (!outcome) return std::unexpected(checkout_stash_kept(repo, outcome.error(), *after, stash_message));
    return outcome;
}

// One way forward per plan: checkout_branch looks at outcome first, then at rebase, and takes args
// when both are unset.
struct CheckoutPlan {
    std::vector<std::string> args;                   // the switch line
    std::optional<std::vector<std::string>> rebase;  // or the rebase of a local branch ahead
    std::optional<CheckoutOutcome> outcome;          // or the answer without running either
    // Set for a typed revision, whose line ends in `--end-of-options` and the name;
    // checkout_branch must put its extra option before that pair.
    bool detached = false;
};

// Which line fits the trimmed name; the reader is dropped before anything runs.
Result<CheckoutPlan> checkout_plan(const RepoHandle& repo, const std::string& branch,
                                   const CheckoutOptions& options) {
    auto reader = repo.open_reader();
    // The full ref name keeps a tag of the same name from passing as a branch. Being looked up
    // first, a local branch wins over a remote one with the same name.
    auto local_ref = checkout_has_ref(reader, "refs/heads/" + branch);
    if (!local_ref) return std::unexpected(local_ref.error());
    if (*local_ref) return CheckoutPlan{.args = {"switch", branch}};
    auto remote_ref = checkout_has_ref(reader, "refs/remotes/" + branch);
    if (!remote_ref) return std::unexpected(remote_ref.error());
    const auto slash = branch.find('/');
    // What is left is read as a revision, such as a tag, a hash or HEAD~2. Resolving it first
    // reports an unknown name before any switch is run.
    if (!*remote_ref || slash == std::string::npos) {
        auto resolved = resolve_revision(reader, branch);
        if (!resolved) return std::unexpected(resolved.error());
        return CheckoutPlan{.args = {"switch", "--detach", "--end-of-options", branch}, .detached = true};
    }
    // Cut at the first slash: "origin/feature/login" gives "feature/login", so the local name may
    // hold slashes itself.
    const std::string local = branch.substr(slash + 1);
    auto has_local = checkout_has_ref(reader, "refs/heads/" + local);
    if (!has_local) return std::unexpected(has_local.error());
    if (!*has_local) return CheckoutPlan{.args = {"switch", "-c", local, "--track", branch}};
    // Counts the commits that the local branch has and the remote one lacks. "2" means that
    // resetting the local branch would take two commits off it; "0" means it can be moved without
    // losing any.
    auto count = run_git_strict(repo.root, {"rev-list", "--count", branch + "..refs/heads/" + local});
    if (!count) return std::unexpected(count.error());
    if (app::trimmed_unicode(count->out) != "0") {
        if (options.diverged == DivergedLocal::none)
            return CheckoutPlan{.outcome = CheckoutOutcome{.kind = CheckoutOutcome::Kind::local_branch_ahead,
                                                           .local = local,
                                                           .remote = branch}};
        // `git rebase <upstream> <branch>` switches to the branch itself before replaying, so this
        // plan needs no switch line.
        if (options.diverged == DivergedLocal::rebase)
            return CheckoutPlan{.rebase = std::vector<std::string>{"rebase", "--autostash", branch, local}};
    }
    // Reached when the local branch has no commits of its own or when the caller chose reset. -C
    // moves the existing branch to the remote one, which in the second case drops its extra
    // commits from it.
    return CheckoutPlan{.args = {"switch", "-C", local, "--track", branch}};
}

}  // namespace

static Expected<CheckoutOptions, std::string> read_checkout_options_read(const json& value) {
    // Starts from the defaults, normal and none, so a member that is not given keeps its default.
    CheckoutOptions out;
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    auto done = in.each(
        {.record = "CheckoutOptions", .names = kCheckoutOptionMembers},
        [&](std::size_t i, const json& item, const app::RecordPlace&) -> Expected<void, std::string> {
            // Null means no choice for this member alone; a null mode goes on to the string check
            // and is refused. The text "none" is not a way to say it.
            if (i == 1 && item.is_null()) {
                out.diverged = DivergedLocal::none;
                return {};
            }
            if (!item.is_string()) return std::unexpected(app::invalid_type(item, "a string"));
            const auto& text = item.get_ref<const std::string&>();
            if (i == 0) {
                if (text == "normal") {
                    out.mode = CheckoutMode::normal;
                } else if (text == "smart") {
                    out.mode = CheckoutMode::smart;
                } else if (text == "force") {
                    out.mode = CheckoutMode::force;
                } else {
                    return std::unexpected("unknown variant `" + text +
                                           "`, expected one of `normal`, `smart`, `force`");
                }
                return {};
            }
            if (text == "rebase") {
                out.diverged = DivergedLocal::rebase;
            } else if (text == "reset") {
                out.diverged = DivergedLocal::reset;
            } else {
                return std::unexpected("unknown variant `" + text + "`, expected `rebase` or `reset`");
            }
            return {};
        },
        [](const std::string&, const json&) {});
    if (!done) return std::unexpected(std::move(done).error());
    return out;
}

Result<CheckoutOptions> read_checkout_options(const json& value) {
    return record_result(read_checkout_options_read(value));
}

// The kind decides which other keys are written, so a reader of the JSON must look at "kind"
// before expecting "files", "local" or "remote".
nlohmann::ordered_json to_json(const CheckoutOutcome& outcome) {
    using Kind = CheckoutOutcome::Kind;
    nlohmann::ordered_json out;
    switch (outcome.kind) {
        case Kind::done:
            out["kind"] = "done";
            break;
        case Kind::local_changes:
            out["kind"] = "localChanges";
            out["files"] = outcome.files;
            break;
        case Kind::local_branch_ahead:
            out["kind"] = "localBranchAhead";
            out["local"] = outcome.local;
            out["remote"] = outcome.remote;
            break;
        case Kind::conflicts:
            out["kind"] = "conflicts";
            out["files"] = outcome.files;
            break;
    }
    return out;
}

std::optional<std::vector<std::string>> overwritten_local_changes(std::string_view err) {
    const std::string text = app::to_valid_utf8(err);
    std::vector<std::string> lines;
    // `<=` makes empty text one empty line, and text ending in a newline gets an empty last line.
    // "a\nb" gives "a" with start moving to 2, then "b" with start moving to 4, past the size of
    // 3.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find(kOverwritten) == std::string::npos) ++i;
    if (i == lines.size()) return std::nullopt;
    std::vector<std::string> paths;
    // Git lists the files one to a line, each after a tab, directly below the message. The first
    // line without a tab, such as its advice to commit or stash, ends the list.
    for (++i; i < lines.size() && lines[i].starts_with('\t'); ++i)
        paths.push_back(app::trimmed_unicode(lines[i]));
    return paths;
}

Result<std::size_t> stash_entry_count(const RepoHandle& repo) {
    auto listed = run_git_strict(repo.root, {"stash", "list"});
    if (!listed) return std::unexpected(listed.error());
    std::size_t count = 0;
    // Counts lines, with or without a final newline: "a\nb\n" and "a\nb" both give 2, and empty
    // output gives 0.
    for (std::size_t start = 0; start < listed->out.size();) {
        std::size_t end = listed->out.find('\n', start);
        ++count;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return count;
}

Result<CheckoutOutcome> checkout_branch(const RepoHandle& repo, std::string_view given, bool create,
                                        const CheckoutOptions& options) {
    const std::string branch = app::trimmed_unicode(given);
    if (branch.empty()) return std::unexpected(vcs_error("branch name is empty", VcsErrorKind::InvalidInput));
    // Git would read such a name as an option, since most of the lines built from it have no
    // `--end-of-options` before it.
    if (branch.starts_with('-'))
        return std::unexpected(vcs_error("invalid revision '" + branch + "'", VcsErrorKind::InvalidInput));
    const bool force = options.mode == CheckoutMode::force;
    // A new branch needs no lookup: if the name is taken, `git switch -c` refuses and the failure
    // is reported below.
    auto plan = create ? Result<CheckoutPlan>(CheckoutPlan{.args = {"switch", "-c", branch}})
                       : checkout_plan(repo, branch, options);
    if (!plan) return std::unexpected(plan.error());
    if (plan->outcome) return *plan->outcome;
    // The mode plays no part in a rebase; --autostash sets local changes aside and reapplies them.
    if (plan->rebase) {
        auto rebased = run_git(repo.root, *plan->rebase);
        if (!rebased) return std::unexpected(rebased.error());
        if (rebased->success()) return CheckoutOutcome{};
        return checkout_conflicts_or(repo, {"rebase"}, *rebased);
    }
    auto& args = plan->args;
    // A typed revision stays last, after `--end-of-options`.
    if (force) args.insert(plan->detached ? args.end() - 2 : args.end(), "--discard-changes");
    auto switched = run_git(repo.root, args);
    if (!switched) return std::unexpected(switched.error());
    if (switched->success()) return CheckoutOutcome{};
    // Just this kind of refusal becomes an outcome or a smart retry; a switch that failed for
    // another reason is an error.
    auto paths = overwritten_local_changes(switched->err);
    if (!paths) return std::unexpected(checkout_failure(args, *switched));
    if (options.mode != CheckoutMode::smart)
        return CheckoutOutcome{.kind = CheckoutOutcome::Kind::local_changes, .files = std::move(*paths)};
    return checkout_smart(repo, branch, args);
}

Result<CheckoutOutcome> checkout_in_window(VcsState& state, std::string_view window,
                                           const std::optional<std::string>& repo, std::string_view branch,
                                           bool create, const CheckoutOptions& options) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    return run_changing(state, window, *handle, std::string("Git checkout"),
                        [&] { return checkout_branch(*handle, branch, create, options); });
}

void vcs_checkout(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto branch = TRY_ARG(call, required<std::string>("branch"));
    auto create = TRY_ARG(call, required<bool>("create"));
    auto options = TRY_ARG(call, optional<CheckoutOptions>("options"));
    // The arguments are read before `call` is moved into the task. The task copies them but refers
    // to the state, which must outlive it. Options left out mean normal mode, with a diverged
    // branch reported and left alone.
    ctx.runtime.spawn_blocking([call = std::move(call), &state = ctx.state, window, repo, branch, create,
                                options = options.value_or(CheckoutOptions{})]() mutable {
        call.answer(checkout_in_window(state, window, repo, branch, create, options));
    });
}

}  // namespace tarnwick::vcs
