/*
 * Reads a history operation sent as JSON, checks it and runs it through git while the output is
 * passed on line by line. vcs_operation moves the work to a blocking worker, where
 * operation_in_window finds the repository and run_git_operation calls the function for the kind
 * of operation. Cherry-pick, revert and reset check their revisions before git starts; continue,
 * skip and abort first ask operation_in_progress which git command to address. The readers pass
 * faults along as plain strings, and record_result converts them at the public functions.
 */
#include "vcs/branches/operations.h"
#include "core/expected.h"

#include <git2.h>

#include <array>
#include <memory>
#include <utility>

#include "core/try.h"
#include "core/utf8.h"
#include "settings/generated/other_areas.h"
#include "vcs/branches/branches.h"
#include "vcs/diff/file_versions.h"
#include "vcs/history/revisions.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

using nlohmann::json;
using OpsFault = std::unexpected<std::string>;

// More commits than any history view selects; the command line stays far below the system's limit.
constexpr std::size_t kOpsMostCommits = 10000;

// The positions are used as numbers in read_rebase_entry_read: 0 is the commit, 1 the action and 2
// the message. A change of order here needs the same change there.
constexpr std::array<std::string_view, 3> kOpsRebaseEntryMembers{"commit", "action", "message"};

AppError ops_invalid(std::string message) {
    return vcs_error(std::move(message), VcsErrorKind::InvalidInput);
}

// The first fault ends the reading, so no partial list comes back. An empty array passes here and
// is refused later by check_commit_list.
Expected<std::vector<std::string>, std::string> ops_commit_list(const app::RecordReader& in,
                                                                std::string_view key) {
    const json* list = in.find(key);
    if (!list) return OpsFault(in.missing(key));
    if (!list->is_array()) return OpsFault(app::invalid_type(*list, "a sequence"));
    // Checked before the reserve, so an oversized list costs no further memory.
    if (list->size() > kOpsMostCommits)
        return OpsFault("too many commits (at most " + std::to_string(kOpsMostCommits) + ")");
    std::vector<std::string> commits;
    commits.reserve(list->size());
    for (const auto& item : *list) {
        if (!item.is_string()) return OpsFault(app::invalid_type(item, "a string"));
        commits.push_back(item.get<std::string>());
    }
    return commits;
}

// The match is exact, case included: "Hard" is answered as an unknown variant.
Expected<ResetMode, std::string> ops_reset_mode(const json& value) {
    if (!value.is_string()) return OpsFault(app::invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    if (text == "soft") return ResetMode::soft;
    if (text == "mixed") return ResetMode::mixed;
    if (text == "hard") return ResetMode::hard;
    if (text == "keep") return ResetMode::keep;
    return OpsFault("unknown variant `" + text + "`, expected one of `soft`, `mixed`, `hard`, `keep`");
}

// Exact words only, as for the reset mode; a new action needs a branch here and a place in the
// message below.
Expected<RebaseAction, std::string> ops_rebase_action(const json& value) {
    if (!value.is_string()) return OpsFault(app::invalid_type(value, "a string"));
    const auto& text = value.get_ref<const std::string&>();
    if (text == "pick") return RebaseAction::pick;
    if (text == "reword") return RebaseAction::reword;
    if (text == "edit") return RebaseAction::edit;
    if (text == "squash") return RebaseAction::squash;
    if (text == "fixup") return RebaseAction::fixup;
    if (text == "drop") return RebaseAction::drop;
    return OpsFault("unknown variant `" + text +
                    "`, expected one of `pick`, `reword`, `edit`, `squash`, `fixup`, `drop`");
}

const char* ops_mode_option(ResetMode mode) {
    switch (mode) {
        case ResetMode::soft:
            return "--soft";
        case ResetMode::mixed:
            return "--mixed";
        case ResetMode::hard:
            return "--hard";
        // keep leaves the switch and shares the final return, so a value outside the enum also
        // ends as --keep, the mode in which git refuses to overwrite local changes.
        case ResetMode::keep:
            break;
    }
    return "--keep";
}

// The git operations built here end in this call, which keeps cancelling and line output wired in
// one place. Interactive rebase makes its own call.
Result<void> ops_run(const RepoHandle& repo, const std::vector<std::string>& args,
                     const OperationContext& ctx) {
    // Askpass stays wired: a hook or a lazy fetch may ask for credentials in the calling window.
    return run_git_streaming(repo.root, args, {}, false, ctx.cancel, ctx.on_line);
}

// Blank or an option after trimming; the text itself goes to git as it was sent.
bool ops_refused_revision(std::string_view commit) {
    // The trim is for the test only. "  --hard" is refused although its first character is a
    // space.
    const auto trimmed = app::trim_unicode_space(commit);
    return trimmed.empty() || trimmed.starts_with('-');
}

// Lets a unique_ptr own a commit, so an early return cannot leak it.
struct OpsCommitFree {
    void operator()(git_commit* commit) const { git_commit_free(commit); }
};

}  // namespace

// Each member is handled by its position in kOpsRebaseEntryMembers. The array form may be as short
// as two items, which fits a needed commit and action and an optional message.
static Expected<RebaseEntry, std::string> read_rebase_entry_read(const json& value) {
    RebaseEntry out;
    // Only the two required members are tracked. Without this a missing action would pass
    // unnoticed, because RebaseEntry starts out as a pick.
    bool seen[2] = {false, false};
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    auto done = in.each(
        {.record = "RebaseEntry", .names = kOpsRebaseEntryMembers, .array_form = true, .shortest_array = 2},
        [&](std::size_t i, const json& item, const app::RecordPlace&) -> Expected<void, std::string> {
            if (i == 0) {
                seen[0] = true;
                if (!item.is_string()) return OpsFault(app::invalid_type(item, "a string"));
                out.commit = item.get<std::string>();
                return {};
            }
            if (i == 1) {
                seen[1] = true;
                auto action = ops_rebase_action(item);
                if (!action) return OpsFault(std::move(action).error());
                out.action = *action;
                return {};
            }
            // A null message means the same as none at all.
            if (item.is_null()) return {};
            if (!item.is_string()) return OpsFault(app::invalid_type(item, "a string"));
            out.message = item.get<std::string>();
            return {};
        },
        [](const std::string&, const json&) {});
    if (!done) return OpsFault(std::move(done).error());
    // Runs after the members were read, so a wrong type is reported before a missing field. If
    // both are missing, the commit is the one named.
    for (std::size_t i : {0u, 1u})
        if (!seen[i]) return OpsFault("missing field `" + std::string(kOpsRebaseEntryMembers[i]) + "`");
    return out;
}

// Nested entries use the inner function instead, whose fault is still a plain string that
// read_git_operation_read can hand on.
Result<RebaseEntry> read_rebase_entry(const json& value) {
    return record_result(read_rebase_entry_read(value));
}

// The "op" member decides which other members are needed. Each branch reads only its own and
// returns the matching alternative of GitOperation.
static Expected<GitOperation, std::string> read_git_operation_read(const json& value) {
    if (!value.is_object()) return OpsFault(app::invalid_type(value, "internally tagged enum GitOperation"));
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    const json* tag = in.find("op");
    if (tag == nullptr) return OpsFault(in.missing("op"));
    // Gives a position in the table of names, which is compared with the enumerators below; the
    // two orders have to agree.
    auto op = editor::settings::git_operation_variant(*tag);
    if (!op) return OpsFault(op.error().message());
    // The positions of the names in the operations' table.
    enum : std::size_t { kContinue, kAbort, kSkip, kCherryPick, kRevert, kReset, kInteractiveRebase };
    if (*op == kContinue) return ContinueOperation{};
    if (*op == kAbort) return AbortOperation{};
    if (*op == kSkip) return SkipOperation{};
    // Both kinds carry the same list and differ only in the type returned.
    if (*op == kCherryPick || *op == kRevert) {
        auto commits = ops_commit_list(in, "commits");
        if (!commits) return OpsFault(std::move(commits).error());
        if (*op == kRevert) return RevertOperation{std::move(*commits)};
        return CherryPickOperation{std::move(*commits)};
    }
    if (*op == kReset) {
        auto commit = in.required<std::string>("commit");
        if (!commit) return OpsFault(std::move(commit).error());
        const json* mode = in.find("mode");
        // There is no default mode: a reset without one is refused, so the caller has to choose
        // what happens to local changes.
        if (!mode) return OpsFault(in.missing("mode"));
        auto read_mode = ops_reset_mode(*mode);
        if (!read_mode) return OpsFault(std::move(read_mode).error());
        return ResetOperation{std::move(*commit), *read_mode};
    }
    // kInteractiveRebase
    auto base = in.optional<std::string>("base");
    // Only a base of the wrong type fails. An absent one is passed on and means a rebase from the
    // root.
    if (!base) return OpsFault(std::move(base).error());
    const json* entries = in.find("entries");
    if (!entries) return OpsFault(in.missing("entries"));
    if (!entries->is_array()) return OpsFault(app::invalid_type(*entries, "a sequence"));
    // Counted before the reserve, as for the commit lists.
    if (entries->size() > kOpsMostCommits)
        return OpsFault("too many entries (at most " + std::to_string(kOpsMostCommits) + ")");
    InteractiveRebaseOperation out{std::move(*base), {}};
    out.entries.reserve(entries->size());
    for (const auto& item : *entries) {
        auto entry = read_rebase_entry_read(item);
        // One bad entry refuses the whole rebase.
        if (!entry) return OpsFault(std::move(entry).error());
        out.entries.push_back(std::move(*entry));
    }
    return out;
}

// Continue, abort and skip have no label and reach the final return. operation_in_window hands the
// result to run_changing.
std::optional<std::string> operation_label(const GitOperation& op) {
    return std::visit(
        [](const auto& variant) -> std::optional<std::string> {
            using T = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<T, CherryPickOperation>) return "Git cherry-pick";
            if constexpr (std::is_same_v<T, RevertOperation>) return "Git revert";
            if constexpr (std::is_same_v<T, ResetOperation>) return "Git reset";
            if constexpr (std::is_same_v<T, InteractiveRebaseOperation>) return "Git rebase";
            return std::nullopt;
        },
        op);
}

// Run before git, so one blank or dash-led text refuses the whole selection: "abc123" with "-n"
// runs nothing.
Result<void> check_commit_list(const std::vector<std::string>& commits) {
    if (commits.empty()) return std::unexpected(ops_invalid("no commits selected"));
    for (const auto& commit : commits)
        if (ops_refused_revision(commit)) return std::unexpected(ops_invalid("invalid revision"));
    return {};
}

// Git needs to be told which parent of a merge to compare with, and these commands never say so.
// Checking the whole list first matters: with a merge in third place git would otherwise apply two
// commits and then stop.
Result<void> refuse_merge_commits(const RepoHandle& repo, const std::vector<std::string>& commits,
                                  std::string_view word) {
    auto reader = repo.open_reader();
    for (const auto& commit : commits) {
        auto id = resolve_commit_id(reader, commit);
        if (!id) return std::unexpected(id.error());
        git_commit* found = nullptr;
        if (git_commit_lookup(&found, reader.get(), &*id) != 0) return std::unexpected(reader_error());
        // Takes ownership at once, so the refusal below and the normal end of the loop both free
        // the commit.
        const std::unique_ptr<git_commit, OpsCommitFree> held(found);
        // A root commit has 0 parents and an ordinary one 1; both pass.
        if (git_commit_parentcount(found) >= 2)
            return std::unexpected(
                ops_invalid("cannot " + std::string(word) + " merge commit " + oid_hex(*id).substr(0, 8)));
    }
    return {};
}

// The cheap text check comes first, as the merge check has to look up each commit in the
// repository.
Result<void> cherry_pick_commits(const RepoHandle& repo, const std::vector<std::string>& commits,
                                 const OperationContext& ctx) {
    if (auto checked = check_commit_list(commits); !checked) return checked;
    if (auto plain = refuse_merge_commits(repo, commits, "cherry-pick"); !plain) return plain;
    std::vector<std::string> args{"cherry-pick", "--end-of-options"};
    // Commits are passed in the order they were sent, and git applies them in that order.
    args.insert(args.end(), commits.begin(), commits.end());
    return ops_run(repo, args, ctx);
}

Result<void> revert_commits(const RepoHandle& repo, const std::vector<std::string>& commits,
                            const OperationContext& ctx) {
    if (auto checked = check_commit_list(commits); !checked) return checked;
    if (auto plain = refuse_merge_commits(repo, commits, "revert"); !plain) return plain;
    // --no-edit takes git's standard message; without it git could open an editor and wait for it.
    std::vector<std::string> args{"revert", "--no-edit", "--end-of-options"};
    args.insert(args.end(), commits.begin(), commits.end());
    return ops_run(repo, args, ctx);
}

// The commit is not resolved here, unlike for cherry-pick, so a text that names nothing is left
// for git to refuse.
Result<void> reset_to_commit(const RepoHandle& repo, const std::string& commit, ResetMode mode,
                             const OperationContext& ctx) {
    if (ops_refused_revision(commit)) return std::unexpected(ops_invalid("invalid revision"));
    // git 2.39's reset keeps --end-of-options as a revision, so none here: the text cannot start
    // with "-" (refused above) and the "--" after it keeps it from being read as a path.
    return ops_run(repo, {"reset", ops_mode_option(mode), commit, "--"}, ctx);
}

Result<GitOperation> read_git_operation(const json& value) {
    return record_result(read_git_operation_read(value));
}

// The returned word doubles as the git subcommand: "rebase" leads to "git rebase --continue". An
// operation with a name outside this list is answered as if none were in progress.
Result<std::string> operation_in_progress(const RepoHandle& repo) {
    auto info = branch_info(repo);
    if (!info) return std::unexpected(info.error());
    const auto& op = info->operation;
    if (op && (*op == "am" || *op == "merge" || *op == "rebase" || *op == "revert" || *op == "cherry-pick"))
        return *op;
    return std::unexpected(ops_invalid("no merge, rebase, cherry-pick or revert is in progress"));
}

Result<void> continue_operation(const RepoHandle& repo, const OperationContext& ctx) {
    auto word = operation_in_progress(repo);
    if (!word) return std::unexpected(word.error());
    // Checked before git runs, so that the answer can name the files still in conflict.
    auto unmerged = unmerged_index_paths(repo);
    if (!unmerged) return std::unexpected(unmerged.error());
    if (!unmerged->empty()) {
        std::string listed;
        // The separator goes before every path but the first: "a.txt, b.txt".
        for (const auto& path : *unmerged) listed += (listed.empty() ? "" : ", ") + path;
        return std::unexpected(ops_invalid("resolve all conflicts before continuing: " + listed));
    }
    return ops_run(repo, {*word, "--continue"}, ctx);
}

Result<void> skip_operation(const RepoHandle& repo, const OperationContext& ctx) {
    auto word = operation_in_progress(repo);
    if (!word) return std::unexpected(word.error());
    // git merge has no --skip, so the word cannot be passed on as for the others.
    if (*word == "merge") return std::unexpected(ops_invalid("a merge cannot be skipped; abort it instead"));
    return ops_run(repo, {*word, "--skip"}, ctx);
}

// Needs no look at conflicts, since aborting gives up the unfinished work that holds them.
Result<void> abort_operation(const RepoHandle& repo, const OperationContext& ctx) {
    auto word = operation_in_progress(repo);
    if (!word) return std::unexpected(word.error());
    return ops_run(repo, {*word, "--abort"}, ctx);
}

// The last branch takes whatever type is left, at present the interactive rebase. A new
// alternative without a branch of its own lands there and fails to compile unless it also has a
// base and entries.
Result<void> run_git_operation(const RepoHandle& repo, const GitOperation& op, const OperationContext& ctx) {
    return std::visit(
        [&](const auto& variant) -> Result<void> {
            using T = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<T, ContinueOperation>) {
                return continue_operation(repo, ctx);
            } else if constexpr (std::is_same_v<T, AbortOperation>) {
                return abort_operation(repo, ctx);
            } else if constexpr (std::is_same_v<T, SkipOperation>) {
                return skip_operation(repo, ctx);
            } else if constexpr (std::is_same_v<T, CherryPickOperation>) {
                return cherry_pick_commits(repo, variant.commits, ctx);
            } else if constexpr (std::is_same_v<T, RevertOperation>) {
                return revert_commits(repo, variant.commits, ctx);
            } else if constexpr (std::is_same_v<T, ResetOperation>) {
                return reset_to_commit(repo, variant.commit, variant.mode, ctx);
            } else {
                return interactive_rebase(repo, variant.base, variant.entries, ctx.cancel, ctx.on_line);
            }
        },
        op);
}

Result<void> operation_in_window(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, std::uint32_t request,
                                 const GitOperation& op, std::function<void(const std::string&)> on_line) {
    // The request scope surrounds everything, the repository lookup included, and supplies the
    // cancel object that later reaches git.
    return run_in_request_scope(request, CancelledAnswer::when_cut_short,
                                [&](const GitCancel& cancel) -> Result<void> {
                                    // Comes before the window's repositories are asked for; a
                                    // failure in either lookup returns before run_changing is
                                    // entered.
                                    state.bind_once();
                                    auto set = TRY(state.window_repositories(window));
                                    auto handle = TRY(resolve_window_repo(set, repo));
                                    const OperationContext ctx{cancel, on_line};
                                    // The change runs as a callback, so run_changing can act
                                    // around it. The references captured here are to locals of
                                    // this call and must not be kept beyond it.
                                    return run_changing(state, window, *handle, operation_label(op),
                                                        [&] { return run_git_operation(*handle, op, ctx); });
                                });
}

// All arguments are taken before the call moves into the task, because it cannot be read here
// afterwards. The task owns its values except state, which is held by reference and has to outlive
// the worker.
void vcs_operation(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto request = TRY_ARG(call, required<std::uint32_t>("request"));
    auto op = TRY_ARG(call, required<GitOperation>("op"));
    auto channel = TRY_ARG(call, required<app::Channel>("onOutput"));
    // On the blocking pool, so editor_cancel always finds a worker while git runs.
    ctx.runtime.spawn_blocking([call = std::move(call), &state = ctx.state, window, repo, request,
                                op = std::move(op), channel = std::move(channel)]() mutable {
        // Success and failure both go back through this one answer. The channel moves into the
        // line sink, so output can flow while the operation is still running.
        call.answer(
            operation_in_window(state, window, repo, request, op, channel_line_sink(std::move(channel))));
    });
}

}  // namespace tarnwick::vcs
