/*
 * Carries the front end's branch, tag and stash requests to git and answers them. A vcs_ handler
 * reads its arguments, moves the call to the blocking pool and there answers with the result of
 * the matching window function. That function goes through read_in_window or change_in_window,
 * which find the repository first and then run the git work on it. The split also lets the window
 * functions be called without a CommandCall.
 */
#include "vcs/branches/branch_commands.h"

#include <utility>

#include "core/try.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

// A reading body: the window's repository, the configured git and the window's label in place.
template <class Work>
auto read_in_window(VcsState& state, std::string_view window, const RepoArg& repo, Work&& work)
    -> Result<typename decltype(work(std::declval<const RepoHandle&>()))::value_type> {
    // A failed step returns its error from here, so the work runs only with a repository that was
    // found.
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    // Must be in place before the work starts and last until it returns; as a local it covers the
    // call in the return line.
    GitScope scope(state, window);
    // Turns the result of the git layer into the application's Result; the value type is taken
    // from what the work returns, so one template serves lists and single records alike.
    return app_result(work(*handle));
}

// The changing counterpart of read_in_window: it finds the repository in the same way but leaves
// the running of the work to run_changing. It sets up no GitScope of its own. An empty label is
// passed on as it is.
template <class Work>
Result<void> change_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                              const std::optional<std::string>& label, Work&& work) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    // The return type is spelled out so that the git layer's result is converted to the
    // application's Result inside the lambda.
    return run_changing(state, window, *handle, label, [&]() -> Result<void> { return work(*handle); });
}

}  // namespace

// The lambda captures nothing: all it needs is the repository it's handed.
Result<std::vector<Branch>> branches_of_window(VcsState& state, std::string_view window,
                                               const RepoArg& repo) {
    return read_in_window(state, window, repo, [](const RepoHandle& r) { return list_branches(r); });
}

Result<BranchInfo> branch_info_of_window(VcsState& state, std::string_view window, const RepoArg& repo) {
    return read_in_window(state, window, repo, [](const RepoHandle& r) { return branch_info(r); });
}

// The work borrows the arguments by reference. That holds because the result is returned only
// after the work is done, while the arguments are still alive.
Result<void> create_branch_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                     std::string_view name, const std::optional<std::string>& start,
                                     bool checkout) {
    // Creating a branch without switching to it leaves the working files alone, so it runs without
    // a label.
    const auto label = checkout ? std::optional<std::string>("Git checkout") : std::nullopt;
    return change_in_window(state, window, repo, label,
                            [&](const RepoHandle& r) { return create_branch(r, name, start, checkout); });
}

Result<std::vector<std::string>> tags_of_window(VcsState& state, std::string_view window,
                                                const RepoArg& repo) {
    return read_in_window(state, window, repo, [](const RepoHandle& r) { return list_tags(r); });
}

// Runs without a label, since a tag changes no working files. With `message` absent, that absence
// is passed on to create_tag, not turned into an empty text.
Result<void> create_tag_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                  std::string_view name, std::string_view commit,
                                  const std::optional<std::string>& message, bool force) {
    return change_in_window(state, window, repo, std::nullopt,
                            [&](const RepoHandle& r) { return create_tag(r, name, commit, message, force); });
}

Result<std::vector<StashEntry>> stashes_of_window(VcsState& state, std::string_view window,
                                                  const RepoArg& repo) {
    return read_in_window(state, window, repo, [](const RepoHandle& r) { return list_stashes(r); });
}

// Labelled in all cases, whichever of the options are set, because a stash takes changes out of
// the working files.
Result<void> stash_push_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                  const std::optional<std::string>& message, bool include_untracked,
                                  bool keep_index) {
    return change_in_window(state, window, repo, std::string("Git stash"), [&](const RepoHandle& r) {
        return stash_push(r, message, include_untracked, keep_index);
    });
}

Result<void> stash_apply_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                   std::uint32_t index, bool pop, bool reinstate_index,
                                   const std::optional<std::string>& branch) {
    return change_in_window(state, window, repo, std::string("Git unstash"), [&](const RepoHandle& r) {
        // The presence of `branch` decides, not its content, so "" also goes to stash_branch. On
        // that path `pop` and `reinstate_index` have no effect.
        return branch ? stash_branch(r, index, *branch) : stash_apply(r, index, pop, reinstate_index);
    });
}

// Has no label, as dropping a stash touches only the stash list. Git renumbers the entries behind
// the dropped one: after dropping 1, the former 2 is 1, so an index from an older list may mean
// another stash.
Result<void> stash_drop_in_window(VcsState& state, std::string_view window, const RepoArg& repo,
                                  std::uint32_t index) {
    return change_in_window(state, window, repo, std::nullopt,
                            [&](const RepoHandle& r) { return stash_drop(r, index); });
}

// The pattern that the handlers below share: the arguments are read while `call` is still here,
// and then the call is moved to the pool, where the git work can block without holding up the
// calling thread.
void vcs_branches(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    // The arguments are captured by value, as the handler may have returned when the work runs.
    // The state is captured by reference, so it must outlive the work on the pool. The answer goes
    // through `c`, since `call` has been moved from.
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo](app::CommandCall& c) {
        c.answer(branches_of_window(state, window, repo));
    });
}

// Waits on the pool like the list of branches, because it also has to ask git.
void vcs_branch_info(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo](app::CommandCall& c) {
        c.answer(branch_info_of_window(state, window, repo));
    });
}

// `start` may be left out, but `checkout` must be given: there is no default for whether to switch
// branches.
void vcs_create_branch(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto name = TRY_ARG(call, required<std::string>("name"));
    auto start = TRY_ARG(call, optional<std::string>("start"));
    auto checkout = TRY_ARG(call, required<bool>("checkout"));
    on_blocking_pool(std::move(call), ctx,
                     [&state = ctx.state, window, repo, name, start, checkout](app::CommandCall& c) {
                         // The window function takes views of `name`; they point into the lambda's
                         // own copy, which lives until the answer is given.
                         c.answer(create_branch_in_window(state, window, repo, name, start, checkout));
                     });
}

void vcs_tags(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo](app::CommandCall& c) {
        c.answer(tags_of_window(state, window, repo));
    });
}

// `force` must be stated by the caller, so that replacing an existing tag is never a silent
// default.
void vcs_create_tag(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto name = TRY_ARG(call, required<std::string>("name"));
    auto commit = TRY_ARG(call, required<std::string>("commit"));
    auto message = TRY_ARG(call, optional<std::string>("message"));
    auto force = TRY_ARG(call, required<bool>("force"));
    on_blocking_pool(std::move(call), ctx,
                     [&state = ctx.state, window, repo, name, commit, message, force](app::CommandCall& c) {
                         c.answer(create_tag_in_window(state, window, repo, name, commit, message, force));
                     });
}

// The indexes that the apply and drop commands take refer to the stash list as it stands when they
// run, so a list should be fetched again after a change.
void vcs_stashes(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo](app::CommandCall& c) {
        c.answer(stashes_of_window(state, window, repo));
    });
}

// Both flags are required and only the message is optional; the JSON names are in camel case,
// unlike the C++ ones.
void vcs_stash_push(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto message = TRY_ARG(call, optional<std::string>("message"));
    auto include_untracked = TRY_ARG(call, required<bool>("includeUntracked"));
    auto keep_index = TRY_ARG(call, required<bool>("keepIndex"));
    on_blocking_pool(
        std::move(call), ctx,
        [&state = ctx.state, window, repo, message, include_untracked, keep_index](app::CommandCall& c) {
            c.answer(stash_push_in_window(state, window, repo, message, include_untracked, keep_index));
        });
}

// `pop` and `reinstateIndex` are required even when a branch is given, although they're not used
// then.
void vcs_stash_apply(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    // Read as an unsigned 32-bit number, the type that the stash functions take.
    auto index = TRY_ARG(call, required<std::uint32_t>("index"));
    auto pop = TRY_ARG(call, required<bool>("pop"));
    auto reinstate_index = TRY_ARG(call, required<bool>("reinstateIndex"));
    auto branch = TRY_ARG(call, optional<std::string>("branch"));
    on_blocking_pool(
        std::move(call), ctx,
        [&state = ctx.state, window, repo, index, pop, reinstate_index, branch](app::CommandCall& c) {
            c.answer(stash_apply_in_window(state, window, repo, index, pop, reinstate_index, branch));
        });
}

// Answers without a value on success; the front end has to fetch the list again to see the new
// numbering.
void vcs_stash_drop(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto index = TRY_ARG(call, required<std::uint32_t>("index"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, index](app::CommandCall& c) {
        c.answer(stash_drop_in_window(state, window, repo, index));
    });
}

}  // namespace tarnwick::vcs
