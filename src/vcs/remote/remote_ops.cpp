/*
 * Reads a remote operation from JSON, builds git's command line for it and runs that under the
 * repository's lock. vcs_remote decodes the arguments and starts a blocking job in
 * remote_op_of_window, which resolves the repository, marks it busy, takes the lock and calls
 * run_remote_op to pick the function for the operation. Whatever they send or fetch goes through
 * run_remote_git, so the cancel check, the credential hosts and the allowed protocols are applied
 * in one place. A background fetch differs from the rest: it needs a trusted folder and stops
 * waiting for the lock after 100 ms.
 */
#include "vcs/remote/remote_ops.h"
#include "core/expected.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/record_reader.h"
#include "core/request_registry.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/runner.h"
#include "git/untrusted.h"
#include "settings/generated/other_areas.h"
#include "vcs/branches/branches.h"
#include "vcs/pipeline.h"
#include "vcs/remote/askpass_server.h"
#include "vcs/remote/remotes.h"
#include "vcs/remote_busy.h"

namespace tarnwick::vcs {
namespace {

using json = nlohmann::json;
using ReadFault = std::unexpected<std::string>;

// Null means the key is absent; a key holding JSON null still gives a pointer, so callers that
// accept null test for it themselves.
const json* op_member(const json& value, std::string_view key) {
    auto it = value.find(std::string(key));
    return it == value.end() ? nullptr : &*it;
}

std::string remote_missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

// The fallback covers an absent key only. Without one the key is required, and a null or a value
// of another type is a fault in both cases.
Expected<bool, std::string> op_bool(const json& value, std::string_view key, std::optional<bool> fallback) {
    const json* item = op_member(value, key);
    if (!item) {
        if (fallback) return *fallback;
        return ReadFault(remote_missing_field(key));
    }
    if (!item->is_boolean()) return ReadFault(app::invalid_type(*item, "a boolean"));
    return item->get<bool>();
}

Expected<std::string, std::string> op_string(const json& value, std::string_view key) {
    const json* item = op_member(value, key);
    if (!item) return ReadFault(remote_missing_field(key));
    if (!item->is_string()) return ReadFault(app::invalid_type(*item, "a string"));
    return item->get<std::string>();
}

Expected<std::optional<std::string>, std::string> op_optional_string(const json& value,
                                                                     std::string_view key) {
    const json* item = op_member(value, key);
    if (!item || item->is_null()) return std::optional<std::string>{};
    if (!item->is_string()) return ReadFault(app::invalid_type(*item, "a string"));
    return std::optional<std::string>(item->get<std::string>());
}

// Yields the value of an Expected, or returns its error as a ReadFault from the function that uses
// the macro. It is a GNU statement expression, which is what lets it stand inside an initializer
// such as FetchOp{...}.
#define OP_TRY(expr)                                                                     \
    ({                                                                                   \
        auto _op_value = (expr);                                                         \
        if (!_op_value) return ReadFault(app::fault_text(std::move(_op_value).error())); \
        std::move(_op_value).value();                                                    \
    })

AppError remote_invalid_input(std::string message) {
    return vcs_error(std::move(message), VcsErrorKind::InvalidInput);
}

Result<void> run_remote_git(const RemoteOpContext& ctx, const std::vector<std::string>& args) {
    // An operation can run several git commands in a row, so a cancel that arrives between two of
    // them stops here before the next one starts.
    if (ctx.cancel.cancelled()) return std::unexpected(vcs_error("cancelled", VcsErrorKind::Cancelled));
    // Remembered passwords are offered only for the hosts of this repository's remotes.
    std::vector<std::string> hosts;
    // A failure to list the remotes does not stop the operation; it only leaves fewer hosts for
    // which a remembered password can be offered.
    if (auto remotes = list_remotes(ctx.repo))
        for (const auto& remote : *remotes)
            if (auto host = remote_url_host(remote.url)) hosts.push_back(*host);
    // A remote can push to another host than it fetches from, so the hosts of the push URLs are
    // added too.
    if (auto push_urls = run_git(ctx.repo.root, {"config", "--get-regexp", "^remote\\..*\\.pushurl$"}))
        for (const auto& line : parse_remote_list(push_urls->out))
            if (auto host = remote_url_host(line.url)) hosts.push_back(*host);
    // The scope must stay alive until the streaming run below returns, since git may ask for a
    // password at any moment of that run.
    RemoteHostsScope scope(std::move(hosts));
    return run_git_streaming(ctx.repo.root, args, {{"GIT_ALLOW_PROTOCOL", std::string(kAllowedGitProtocols)}},
                             ctx.background, ctx.cancel, ctx.on_line);
}

// A failed git call gives an empty list, so callers cannot tell it from a repository without
// remotes. Empty lines are skipped, and a last line without a newline is still taken.
std::vector<std::string> remote_names_sorted(const RepoHandle& repo) {
    std::vector<std::string> names;
    auto listed = run_git(repo.root, {"remote"});
    if (!listed || !listed->success()) return names;
    std::string text = stdout_text(*listed);
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::ranges::sort(names);
    return names;
}

// The first key that is set wins, in git's own order for a push: the branch's push remote, then
// the default for all pushes, then the remote the branch tracks.
std::optional<std::string> branch_push_remote(const RepoHandle& repo, const std::string& branch) {
    for (const auto& key : {"branch." + branch + ".pushRemote", std::string("remote.pushDefault"),
                            "branch." + branch + ".remote"})
        if (auto value = config_value(repo.root, key)) return value;
    return std::nullopt;
}

// Prefers "origin", else the first name in sorted order, so the choice does not depend on the
// order in which git lists them: "fork" and "backup" give "backup".
std::optional<std::string> default_remote(const RepoHandle& repo) {
    auto names = remote_names_sorted(repo);
    if (names.empty()) return std::nullopt;
    if (std::ranges::find(names, "origin") != names.end()) return std::string("origin");
    return names.front();
}

// A full ref name git would take: refs/ and a branch-like remainder.
bool remote_plausible_ref(std::string_view ref) {
    // Five is the length of "refs/", so the bare prefix is refused.
    if (!ref.starts_with("refs/") || ref.size() == 5) return false;
    if (ref.find("..") != std::string_view::npos || ref.ends_with('/') || ref.ends_with(".lock") ||
        ref.find("//") != std::string_view::npos || ref.find("@{") != std::string_view::npos)
        return false;
    return std::ranges::none_of(ref, [](unsigned char c) {
        return c < 0x20 || c == 0x7f || c == ' ' || c == '~' || c == '^' || c == ':' || c == '?' ||
               c == '*' || c == '[' || c == '\\';
    });
}

// Pushes the checked-out branch, and with PushTags::all runs a second push for the tags. When the
// branch needs no explicit refspec, the command names no remote and git chooses the target from
// its configuration.
Result<void> push_current(const RemoteOpContext& ctx, const PushOp& op) {
    std::vector<std::string> args{"push", "--progress"};
    if (op.force_with_lease) args.emplace_back("--force-with-lease");
    if (op.tags == PushTags::current_branch) args.emplace_back("--follow-tags");
    auto head = head_info(ctx.repo);
    if (!head) return std::unexpected(vcs_error("git: " + failure_text(head.error()), VcsErrorKind::Failed));
    if (op.set_upstream) {
        // The upstream is recorded on a branch, so a detached HEAD has nothing to set it on.
        // Without set_upstream a detached HEAD passes through and git decides.
        if (!head->branch)
            return std::unexpected(remote_invalid_input("cannot set upstream: HEAD is detached"));
        auto remote = branch_push_remote(ctx.repo, *head->branch);
        if (!remote) remote = default_remote(ctx.repo);
        if (!remote) return std::unexpected(remote_invalid_input("no remote configured"));
        args.insert(args.end(), {"--set-upstream", *remote, *head->branch});
    } else if (head->branch) {
        auto merge = config_value(ctx.repo.root, "branch." + *head->branch + ".merge");
        auto remote = config_value(ctx.repo.root, "branch." + *head->branch + ".remote");
        if (merge && remote) {
            std::string full = merge->starts_with("refs/") ? *merge : "refs/heads/" + *merge;
            // An explicit refspec is needed only where the tracked branch has another name. With
            // "work" tracking refs/heads/main on origin, the arguments become "origin
            // HEAD:refs/heads/main"; with "work" tracking refs/heads/work nothing is added.
            if (remote_plausible_ref(full) && full != "refs/heads/" + *head->branch)
                args.insert(args.end(), {*remote, "HEAD:" + full});
        }
    }
    if (auto pushed = run_remote_git(ctx, args); !pushed) return pushed;
    // Tags that were not given compare unequal to PushTags::all and end here too. The tags go out
    // only after the branch push succeeded, so a failure below leaves the branch already pushed.
    if (op.tags != PushTags::all) return {};
    auto remote = branch_remote(ctx.repo);
    if (!remote) return std::unexpected(remote.error());
    return run_remote_git(ctx, {"push", "--progress", *remote, "--tags"});
}

// Splits a name such as "origin/fix" into remote and branch. Remote names may contain slashes
// themselves, so the longest match wins: with remotes "team" and "team/eu", "team/eu/fix" deletes
// "fix" on "team/eu", not "eu/fix" on "team".
Result<void> delete_remote_branch(const RemoteOpContext& ctx, const std::string& branch) {
    std::optional<std::string> best;
    for (const auto& name : remote_names_sorted(ctx.repo))
        if (branch.starts_with(name + "/") && (!best || name.size() > best->size())) best = name;
    // Equal sizes mean that nothing follows the slash: "origin/" has 7 characters, 6 + 1.
    if (!best || branch.size() == best->size() + 1)
        return std::unexpected(remote_invalid_input("'" + branch + "' is not a remote branch"));
    std::string rest = branch.substr(best->size() + 1);
    // A leading dash would be read by git as an option. HEAD under a remote is usually the local
    // pointer to its default branch, not a branch to delete.
    if (rest.starts_with('-') || rest == "HEAD")
        return std::unexpected(remote_invalid_input("invalid remote branch '" + branch + "'"));
    return run_remote_git(ctx, {"push", "--progress", *best, "--delete", rest});
}

// Brings a local branch up to its upstream without checking it out, by fetching straight into
// refs/heads. The refspec has no leading plus, so git accepts a fast-forward only and refuses when
// the two have diverged; it also refuses to fetch into a checked-out branch.
Result<void> update_branch(const RemoteOpContext& ctx, const std::string& branch) {
    if (auto checked = ensure_local_branch(ctx.repo, branch); !checked)
        return std::unexpected(checked.error());
    auto upstream = branch_upstream(ctx.repo, branch);
    if (!upstream) return std::unexpected(remote_invalid_input("'" + branch + "' has no tracked branch"));
    return run_remote_git(ctx, {"fetch", "--progress", upstream->first,
                                "refs/heads/" + upstream->second + ":refs/heads/" + branch});
}

// Pulls the named branches of one remote. Every check comes before the run, so a bad option or
// name fails before anything is fetched. An empty branch list is allowed and leaves the choice to
// git.
Result<void> pull_from(const RemoteOpContext& ctx, const PullFromOp& op) {
    std::vector<std::string> args{"pull", "--progress", "--autostash"};
    const auto& o = op.options;
    if (op.rebase) {
        if (o.no_ff || o.ff_only || o.squash || o.no_commit)
            return std::unexpected(remote_invalid_input("--rebase cannot be combined with merge options"));
        args.emplace_back("--rebase");
    } else {
        // Stated outright so that a pull.rebase setting cannot turn the requested merge into a
        // rebase.
        args.emplace_back("--no-rebase");
        auto extra = merge_strategy_flags(o);
        if (!extra) return std::unexpected(extra.error());
        args.insert(args.end(), extra->begin(), extra->end());
    }
    auto remote = validate_git_name(op.remote, "remote");
    if (!remote) return std::unexpected(remote.error());
    args.push_back(*remote);
    for (const auto& branch : op.branches) {
        auto name = validate_git_name(branch, "branch");
        if (!name) return std::unexpected(name.error());
        args.push_back(*name);
    }
    return run_remote_git(ctx, args);
}

// Holds the repository's lock on behalf of a background fetch, giving way after 100 ms.
struct LockHolder {
    // Guards the three flags below; it is not the repository's lock.
    std::mutex lock;
    std::condition_variable changed;
    // Set by the helper thread once it has the repository's lock; the fetch waits for this.
    bool locked = false;
    // Set by the fetch when its work is over, which lets the helper thread release the
    // repository's lock.
    bool done = false;
    // Set when the wait ran out. A helper thread that gets the repository's lock after that
    // releases it at once.
    bool abandoned = false;
};

Result<void> remote_busy_error(const RepoHandle& repo) {
    return std::unexpected(errors::vcs_remote_busy(app::to_valid_utf8(repo.root.string())));
}

}  // namespace

// Decodes by hand, and the first fault found is the one reported, so the order of the reads
// decides which message the caller sees. Unknown keys are ignored.
static Expected<RemoteOp, std::string> read_remote_op_read(const json& value) {
    if (!value.is_object()) return ReadFault(app::invalid_type(value, "internally tagged enum RemoteOp"));
    const json* tag = op_member(value, "op");
    if (!tag) return ReadFault(remote_missing_field("op"));
    auto variant = editor::settings::remote_op_variant(*tag);
    if (!variant) return ReadFault(variant.error().message());
    const std::size_t op = *variant;
    // The positions of the names in the operations' table.
    enum : std::size_t { kFetch, kPull, kPush, kDeleteBranch, kPushBranch, kUpdateBranch, kPullFrom };
    // The background flag is the one flag that may be left out; the flags of the other operations
    // must be present.
    if (op == kFetch) return FetchOp{OP_TRY(op_bool(value, "background", false))};
    if (op == kPull) return PullOp{OP_TRY(op_bool(value, "rebase", std::nullopt))};
    if (op == kPush) {
        PushOp out;
        out.force_with_lease = OP_TRY(op_bool(value, "force_with_lease", std::nullopt));
        out.set_upstream = OP_TRY(op_bool(value, "set_upstream", std::nullopt));
        // Absent and null both leave the tags unset, which adds no tag option to the push.
        if (const json* tags = op_member(value, "tags"); tags && !tags->is_null()) {
            if (!tags->is_string()) return ReadFault(app::invalid_type(*tags, "enum PushTags"));
            const auto& text = tags->get_ref<const std::string&>();
            if (text == "all") {
                out.tags = PushTags::all;
            } else if (text == "currentBranch") {
                out.tags = PushTags::current_branch;
            } else {
                return ReadFault("unknown variant `" + text + "`, expected `all` or `currentBranch`");
            }
        }
        return out;
    }
    if (op == kDeleteBranch) return DeleteBranchOp{OP_TRY(op_string(value, "branch"))};
    if (op == kPushBranch) {
        PushBranchOp out;
        out.branch = OP_TRY(op_string(value, "branch"));
        out.revision = OP_TRY(op_optional_string(value, "revision"));
        out.force_with_lease = OP_TRY(op_bool(value, "force_with_lease", std::nullopt));
        out.target = OP_TRY(op_optional_string(value, "target"));
        out.remote = OP_TRY(op_optional_string(value, "remote"));
        return out;
    }
    if (op == kUpdateBranch) return UpdateBranchOp{OP_TRY(op_string(value, "branch"))};
    // kPullFrom
    PullFromOp out;
    out.remote = OP_TRY(op_string(value, "remote"));
    const json* branches = op_member(value, "branches");
    if (!branches) return ReadFault(remote_missing_field("branches"));
    if (!branches->is_array()) return ReadFault(app::invalid_type(*branches, "a sequence"));
    // Checked before the loop, so an oversized list is refused without copying its names onto a
    // git command line.
    if (branches->size() > 1000) return ReadFault("too many branches");
    for (const auto& item : *branches) {
        if (!item.is_string()) return ReadFault(app::invalid_type(item, "a string"));
        out.branches.push_back(item.get<std::string>());
    }
    out.rebase = OP_TRY(op_bool(value, "rebase", std::nullopt));
    const json* options = op_member(value, "options");
    if (!options) return ReadFault(remote_missing_field("options"));
    out.options = OP_TRY(read_merge_options(*options));
    return out;
}

Result<RemoteOp> read_remote_op(const json& value) { return record_result(read_remote_op_read(value)); }

// Pushes one local branch, or a given revision, to a branch of a remote. The remote comes from the
// request, then the upstream, then branch_remote; a target in the request replaces the destination
// name whichever way the remote was found.
Result<void> push_branch(const RemoteOpContext& ctx, const PushBranchOp& op) {
    if (auto checked = ensure_local_branch(ctx.repo, op.branch); !checked)
        return std::unexpected(checked.error());
    auto upstream = branch_upstream(ctx.repo, op.branch);
    std::string remote;
    std::string destination;
    const std::string given_remote = op.remote ? app::trimmed_unicode(*op.remote) : std::string();
    if (!given_remote.empty()) {
        if (given_remote.starts_with('-'))
            return std::unexpected(remote_invalid_input("invalid revision '" + given_remote + "'"));
        remote = given_remote;
        // The upstream's branch name is kept even on another remote: "work" tracking main on
        // origin, pushed to "backup", goes to main there unless a target is given.
        destination = upstream ? upstream->second : op.branch;
    } else if (upstream) {
        remote = upstream->first;
        destination = upstream->second;
    } else {
        auto pushed_to = branch_remote(ctx.repo);
        if (!pushed_to) return std::unexpected(pushed_to.error());
        remote = *pushed_to;
        destination = op.branch;
    }
    // A blank target counts as absent.
    if (const std::string target = op.target ? app::trimmed_unicode(*op.target) : std::string();
        !target.empty()) {
        // Tested before git is called, since a leading dash would reach check-ref-format as an
        // option.
        if (target.starts_with('-'))
            return std::unexpected(remote_invalid_input("'" + target + "' is not a valid branch name"));
        auto checked = run_git(ctx.repo.root, {"check-ref-format", "--branch", target});
        // Two different failures: here git could not be run, below it ran and refused the name.
        if (!checked) return std::unexpected(checked.error());
        if (!checked->success())
            return std::unexpected(remote_invalid_input("'" + target + "' is not a valid branch name"));
        destination = target;
    }
    std::string source = "refs/heads/" + op.branch;
    if (op.revision) {
        source = app::trimmed_unicode(*op.revision);
        // Unlike a blank remote or target, a blank revision is an error. An empty source in a
        // refspec, ":refs/heads/x", would tell git to delete the branch.
        if (source.empty() || source.starts_with('-'))
            return std::unexpected(remote_invalid_input("invalid revision '" + source + "'"));
    }
    std::vector<std::string> args{"push", "--progress"};
    if (op.force_with_lease) args.emplace_back("--force-with-lease");
    // Tracking is set up only on the first push of the branch itself. An existing upstream is left
    // as it is, and a revision may be a plain commit that has no branch to track from.
    if (!upstream && !op.revision) args.emplace_back("--set-upstream");
    args.push_back(remote);
    // The full ref on the right lets git create the branch even when the source is a bare commit:
    // revision "HEAD~1" with target "fix" gives "HEAD~1:refs/heads/fix".
    args.push_back(source + ":refs/heads/" + destination);
    return run_remote_git(ctx, args);
}

// Every remote. git's own `fetch --all` does not hand the upload-pack its command line names to the
// fetch of each remote, so where the repository names one of its own and is not trusted, the
// remotes are fetched one by one, each told git's own (those --all skips skipped).
Result<void> fetch_all(const RemoteOpContext& ctx) {
    const std::vector<std::string> all{"fetch", "--progress", "--all", "--prune"};
    // One command is enough when the folder is trusted or the repository names no upload-pack of
    // its own.
    if (git::folder_trusted(ctx.repo.root) || !git::named_transports(ctx.repo.root).upload_pack)
        return run_remote_git(ctx, all);
    auto remotes = list_remotes(ctx.repo);
    if (!remotes) return std::unexpected(remotes.error());
    // "remote.<name>.skipfetchall true" lines.
    std::string skipped;
    // The --bool option makes git print every spelling of true, such as "yes" or "1", as "true",
    // so one text comparison is enough.
    if (auto listed =
            run_git(ctx.repo.root, {"config", "--bool", "--get-regexp", "^remote\\..*\\.skipfetchall$"}))
        skipped = "\n" + listed->out;
    Result<void> outcome;
    for (const auto& remote : *remotes) {
        if (skipped.find("\nremote." + remote.name + ".skipfetchall true\n") != std::string::npos) continue;
        // The --end-of-options argument keeps a remote whose name begins with a dash from being
        // read as an option.
        auto fetched =
            run_remote_git(ctx, {"fetch", "--progress", "--prune", "--end-of-options", remote.name});
        // A cancel ends the whole loop. Another failure is kept and the remaining remotes are
        // still fetched; the first such failure is the one returned, so one unreachable remote
        // does not hold back the rest.
        if (!fetched && failure_kind(fetched.error()) == VcsErrorKind::Cancelled) return fetched;
        if (!fetched && outcome) outcome = fetched;
    }
    return outcome;
}

// Chooses the function by the type held in the variant. The caller must already hold the
// repository's lock and the busy mark, as neither is taken here.
Result<void> run_remote_op(const RemoteOpContext& ctx, const RemoteOp& op) {
    return std::visit(
        [&](const auto& variant) -> Result<void> {
            using T = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<T, FetchOp>) {
                return fetch_all(ctx);
            } else if constexpr (std::is_same_v<T, PullOp>) {
                std::vector<std::string> args{"pull", "--progress", "--autostash"};
                if (variant.rebase) {
                    args.emplace_back("--rebase");
                } else {
                    // Both options override the user's pull.rebase and pull.ff settings, so the
                    // request alone decides between merge and rebase.
                    args.insert(args.end(), {"--no-rebase", "--ff"});
                }
                return run_remote_git(ctx, args);
            } else if constexpr (std::is_same_v<T, PushOp>) {
                return push_current(ctx, variant);
            } else if constexpr (std::is_same_v<T, DeleteBranchOp>) {
                return delete_remote_branch(ctx, variant.branch);
            } else if constexpr (std::is_same_v<T, PushBranchOp>) {
                return push_branch(ctx, variant);
            } else if constexpr (std::is_same_v<T, UpdateBranchOp>) {
                return update_branch(ctx, variant.branch);
            } else {
                // The last case takes PullFromOp, the one type left. A new operation needs its own
                // case above, or it ends up here.
                return pull_from(ctx, variant);
            }
        },
        op);
}

// Runs one operation from start to finish under a request number, through which it can be
// cancelled. The order matters: the repository is resolved and the refusals are made first, then
// it is marked busy, and the lock is taken last.
Result<void> remote_op_of_window(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, std::uint32_t request,
                                 const RemoteOp& op, std::function<void(const std::string&)> on_line) {
    // Only a fetch can be in the background; every other operation waits for the lock as long as
    // it takes.
    const bool background = std::holds_alternative<FetchOp>(op) && std::get<FetchOp>(op).background;
    return run_in_request_scope(
        request, CancelledAnswer::always, [&](const GitCancel& cancel) -> Result<void> {
            state.bind_once();
            auto set = TRY(state.window_repositories(window));
            auto handle = TRY(resolve_window_repo(set, repo));
            use_configured_git(state.host.configured_git_path);
            // A fetch runs the repository's own transport programs (remote.*.uploadpack,
            // core.sshCommand): the automatic one waits until the folder is trusted.
            if (background && !git::folder_trusted(handle->root))
                return std::unexpected(errors::git_error("the automatic fetch does not run in " +
                                                         app::to_valid_utf8(handle->root.string()) +
                                                         " until the folder is trusted"));
            // A fetch, pull or push writes the remote-tracking refs into the git folder.
            TRY_VOID(refuse_writes_outside(state, window, *handle));
            // The guard lives until this function returns, so the repository stays marked while
            // waiting for the lock as well as during the run. A second operation that cannot
            // register is answered as busy instead of queueing.
            RemoteBusyGuard busy(handle->root);
            if (!busy.registered()) return remote_busy_error(*handle);
            // Only the pulls change files of the working tree, so only they carry a label for the
            // local history.
            const bool pull = std::holds_alternative<PullOp>(op) || std::holds_alternative<PullFromOp>(op);
            const std::optional<std::string> label =
                pull ? std::optional<std::string>("Git pull") : std::nullopt;
            // Shared by both ways of taking the lock below, and called only while the lock is
            // held.
            auto operate = [&]() -> Result<void> {
                WindowLabelGuard window_label{std::string(window)};
                RemoteOpContext ctx{*handle, background, cancel, on_line};
                return app_result(with_local_history(state.local_history(), *handle, label,
                                                     [&] { return run_remote_op(ctx, op); }));
            };
            auto lock = git::repo_lock(handle->root);
            if (!background) {
                auto guard = git::lock_repo(*lock);
                return operate();
            }
            // Shared ownership is needed because the helper thread is detached: after a timeout it
            // can still be waiting for the repository's lock when this function has returned.
            auto holder = std::make_shared<LockHolder>();
            try {
                // The call to lock() has no time limit, so a helper thread does the waiting while
                // this one waits at most 100 ms for its signal. The same thread also unlocks, as a
                // mutex must be released by the thread that took it.
                std::thread([holder, lock] {
                    lock->lock();
                    std::unique_lock guard(holder->lock);
                    if (!holder->abandoned) {
                        holder->locked = true;
                        holder->changed.notify_all();
                        // Waiting gives up the holder's mutex but keeps the repository's lock,
                        // which is held this way for the whole fetch.
                        holder->changed.wait(guard, [&] { return holder->done; });
                    }
                    guard.unlock();
                    lock->unlock();
                }).detach();
            } catch (const std::system_error&) {
                return std::unexpected(
                    errors::git_error("cannot start a thread to take the repository lock"));
            }
            {
                std::unique_lock guard(holder->lock);
                // The flag is tested under the mutex, so a signal sent before this wait began is
                // not lost. If the lock comes free after 60 ms the fetch runs; if it takes 150 ms,
                // the fetch has already answered busy and the helper only unlocks.
                if (!holder->changed.wait_for(guard, std::chrono::milliseconds(100),
                                              [&] { return holder->locked; })) {
                    holder->abandoned = true;
                    holder->done = true;
                    return remote_busy_error(*handle);
                }
            }
            auto result = operate();
            {
                // The flag must change under the mutex, or the helper could test it just before
                // the change and then sleep through the notification.
                std::lock_guard guard(holder->lock);
                holder->done = true;
            }
            holder->changed.notify_all();
            return result;
        });
}

// Arguments are read and checked before the job is spawned, so a malformed request is rejected
// without touching the repository.
void vcs_remote(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto request = TRY_ARG(call, required<std::uint32_t>("request"));
    auto value = TRY_ARG(call, required<nlohmann::json>("op"));
    // Uses the inner reader rather than read_remote_op to get the plain fault text, which is then
    // placed in a message naming the argument and the command.
    auto op = read_remote_op_read(value);
    if (!op) {
        call.reject_text("invalid args `op` for command `" + call.name() + "`: " + op.error());
        return;
    }
    auto channel = TRY_ARG(call, required<app::Channel>("onOutput"));
    // The job runs network work off the calling thread and owns copies of its arguments, while the
    // state is taken by reference and must outlive the job. The lambda is mutable because the
    // channel is moved out of it.
    ctx.runtime.spawn_blocking([call = std::move(call), &state = ctx.state, window, repo, request, op = *op,
                                channel = std::move(channel)]() mutable {
        call.answer(
            remote_op_of_window(state, window, repo, request, op, channel_line_sink(std::move(channel))));
    });
}

}  // namespace tarnwick::vcs
