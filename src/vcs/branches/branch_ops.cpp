/*
 * Renames, deletes and restores local branches by running git. delete_branch notes the tip and
 * upstream before it removes the branch and returns them as a DeletedBranch; the front end gets
 * that record as JSON and sends it back to have restore_branch rebuild the branch. to_json and
 * read_deleted_branch are the two ends of that trip and must agree on the members. The window
 * functions find the repository and run the work through ops_change, and the vcs_ handlers call
 * them on the blocking pool.
 */
#include "vcs/branches/branch_ops.h"
#include "core/expected.h"

#include <array>
#include <bitset>
#include <utility>

#include "core/try.h"
#include "core/utf8.h"
#include "vcs/branches/branches.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

using nlohmann::json;

// The order matters: the reader below works with these positions (0 name, 1 tip, 2 upstream, 3
// unmerged), and the array form lists its values in the same order.
constexpr std::array<std::string_view, 4> kDeletedMembers{"name", "tip", "upstream", "unmerged"};

// Git ends its output with a line feed, which must not become part of a tip or an upstream name.
std::string ops_text(std::string_view bytes) { return app::trimmed_unicode(app::to_valid_utf8(bytes)); }

AppError ops_invalid_revision(const std::string& name) {
    return vcs_error("invalid revision '" + name + "'", VcsErrorKind::InvalidInput);
}

// Finds the repository, then runs the work as a change without a label. Unlike a plain
// Result<void>, the return type follows the work, so a delete can hand back its record.
template <class Work>
auto ops_change(VcsState& state, std::string_view window, const std::optional<std::string>& repo, Work&& work)
    -> Result<typename decltype(work(std::declval<const RepoHandle&>()))::value_type> {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    return run_changing(state, window, *handle, std::nullopt, [&] { return work(*handle); });
}

}  // namespace

nlohmann::ordered_json to_json(const DeletedBranch& deleted) {
    nlohmann::ordered_json out;
    out["name"] = deleted.name;
    out["tip"] = deleted.tip;
    // A branch without an upstream is written as null, not left out; the reader takes either.
    out["upstream"] = deleted.upstream ? nlohmann::ordered_json(*deleted.upstream) : nullptr;
    out["unmerged"] = deleted.unmerged;
    return out;
}

// Fills the record member by member: the callback gets a member's position and value, checks the
// type and marks the position as seen. The first fault stops the reading and is returned as text.
static Expected<DeletedBranch, std::string> read_deleted_branch_read(const json& value) {
    DeletedBranch out;
    std::bitset<4> seen;
    const app::RecordReader in(value, app::RecordWords::fault_alone);
    auto done = in.each(
        {.record = "DeletedBranch", .names = kDeletedMembers, .array_form = true, .shortest_array = 4},
        [&](std::size_t i, const json& item, const app::RecordPlace&) -> Expected<void, std::string> {
            seen[i] = true;
            if (i == 2) {
                // Null means no upstream, so the field stays empty.
                if (item.is_null()) return {};
                if (!item.is_string()) return std::unexpected(app::invalid_type(item, "a string"));
                out.upstream = item.get<std::string>();
                return {};
            }
            if (i == 3) {
                if (!item.is_boolean()) return std::unexpected(app::invalid_type(item, "a boolean"));
                out.unmerged = item.get<bool>();
                return {};
            }
            // Only the name and the tip are left here, and both must be strings.
            if (!item.is_string()) return std::unexpected(app::invalid_type(item, "a string"));
            (i == 0 ? out.name : out.tip) = item.get<std::string>();
            return {};
        },
        [](const std::string&, const json&) {});
    if (!done) return std::unexpected(std::move(done).error());
    // Position 2 is left out because the upstream may be absent. The check goes in order, so an
    // object with only "tip" is reported as missing `name`.
    for (std::size_t i : {0u, 1u, 3u})
        if (!seen[i]) return std::unexpected("missing field `" + std::string(kDeletedMembers[i]) + "`");
    return out;
}

Result<DeletedBranch> read_deleted_branch(const json& value) {
    return record_result(read_deleted_branch_read(value));
}

// Only the new name is trimmed; the old one goes to git as given. With -m, git refuses a new name
// that is already taken instead of overwriting that branch.
Result<void> rename_branch(const RepoHandle& repo, std::string_view from, std::string_view given_to) {
    auto to = app::trimmed_unicode(given_to);
    // Checked after trimming, so a name of blanks alone is refused too.
    if (to.empty()) return std::unexpected(vcs_error("branch name is empty", VcsErrorKind::InvalidInput));
    auto output = run_git_strict(repo.root, {"branch", "-m", "--", std::string(from), to});
    if (!output) return std::unexpected(output.error());
    return {};
}

// The order is essential: tip and upstream are read first, because git drops the branch's tracking
// settings along with the branch and couldn't tell them afterwards. If either read fails, nothing
// has been deleted yet.
Result<DeletedBranch> delete_branch(const RepoHandle& repo, std::string_view branch) {
    auto name = app::trimmed_unicode(branch);
    if (auto local = ensure_local_branch(repo, name); !local) return std::unexpected(local.error());
    // The full "refs/heads/" path keeps a tag of the same name from being picked.
    auto tip = run_git_strict(repo.root, {"rev-parse", "--verify", "-q", "refs/heads/" + name + "^{commit}"});
    if (!tip) return std::unexpected(tip.error());
    DeletedBranch deleted{.name = std::string(branch), .tip = ops_text(tip->out)};
    auto upstream = run_git(repo.root, {"for-each-ref", "--format=%(upstream:short)", "refs/heads/" + name});
    if (!upstream) return std::unexpected(upstream.error());
    // Git prints an empty line for a branch without an upstream, which leaves the field unset.
    if (auto text = ops_text(upstream->out); !text.empty()) deleted.upstream = std::move(text);
    const std::vector<std::string> safe{"branch", "-d", "--", name};
    auto safe_run = run_git(repo.root, safe);
    if (!safe_run) return std::unexpected(safe_run.error());
    if (safe_run->success()) return deleted;
    // Only the "not fully merged" refusal leads to the forced delete. Other failures, such as a
    // branch that is checked out, are answered as errors and the branch stays.
    if (app::to_valid_utf8(safe_run->err).find("not fully merged") == std::string::npos)
        return std::unexpected(
            classify_git_failure({"branch"}, safe_run->err, safe_run->out, safe_run->code));
    auto forced = run_git_strict(repo.root, {"branch", "-D", "--", name});
    if (!forced) return std::unexpected(forced.error());
    // Tells the caller that commits may now be reachable through the recorded tip alone.
    deleted.unmerged = true;
    return deleted;
}

// Works from the record alone, which comes back from the front end, so the tip is checked again
// before git sees it.
Result<void> restore_branch(const RepoHandle& repo, const DeletedBranch& deleted) {
    auto tip = app::trimmed_unicode(deleted.tip);
    if (tip.empty() || tip.starts_with('-')) return std::unexpected(ops_invalid_revision(tip));
    // The record keeps the name as the delete was asked; the branch itself had it trimmed.
    const auto name = app::trimmed_unicode(deleted.name);
    // Without a force option git refuses an existing name, so a branch created in the meantime
    // isn't overwritten.
    auto created = run_git_strict(repo.root, {"branch", "--", name, tip});
    if (!created) return std::unexpected(created.error());
    // Comes second because git can set an upstream only on a branch that exists. If this step
    // fails, the error is answered and the new branch remains.
    if (deleted.upstream) {
        auto tracked =
            run_git_strict(repo.root, {"branch", "--set-upstream-to=" + *deleted.upstream, "--", name});
        if (!tracked) return std::unexpected(tracked.error());
    }
    return {};
}

Result<void> rename_branch_in_window(VcsState& state, std::string_view window,
                                     const std::optional<std::string>& repo, std::string_view from,
                                     std::string_view to) {
    return ops_change(state, window, repo, [&](const RepoHandle& r) { return rename_branch(r, from, to); });
}

// The record comes back through run_changing, so it reaches the caller only when the delete
// succeeded.
Result<DeletedBranch> delete_branch_in_window(VcsState& state, std::string_view window,
                                              const std::optional<std::string>& repo,
                                              std::string_view branch) {
    return ops_change(state, window, repo, [&](const RepoHandle& r) { return delete_branch(r, branch); });
}

Result<void> restore_branch_in_window(VcsState& state, std::string_view window,
                                      const std::optional<std::string>& repo, const DeletedBranch& deleted) {
    return ops_change(state, window, repo, [&](const RepoHandle& r) { return restore_branch(r, deleted); });
}

// Arguments are copied into the work, which may run after this handler has returned.
void vcs_rename_branch(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto from = TRY_ARG(call, required<std::string>("from"));
    auto to = TRY_ARG(call, required<std::string>("to"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, from, to](app::CommandCall& c) {
        c.answer(rename_branch_in_window(state, window, repo, from, to));
    });
}

void vcs_delete_branch(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto branch = TRY_ARG(call, required<std::string>("branch"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, branch](app::CommandCall& c) {
        c.answer(delete_branch_in_window(state, window, repo, branch));
    });
}

// The record is decoded by the ArgDecoder in the header, so a malformed one is turned down before
// any work goes to the pool.
void vcs_restore_branch(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto deleted = TRY_ARG(call, required<DeletedBranch>("deleted"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, deleted](app::CommandCall& c) {
        c.answer(restore_branch_in_window(state, window, repo, deleted));
    });
}

}  // namespace tarnwick::vcs
