/*
 * Carries out the shelf view's commands, from decoding a call to answering it. Each handler copies
 * its arguments into a job on the blocking pool, and the job binds the state before it runs the
 * matching body. The body finds the shelf folder from the window's project root, so shelves belong
 * to the project and not to one repository. Shelving and unshelving change files and go through
 * run_changing; the diff and an import into a repository open a GitScope, and the remaining bodies
 * need neither.
 */
#include "vcs/shelf/shelf_commands.h"

#include <utility>

#include "core/path_text.h"
#include "core/try.h"
#include "vcs/pipeline.h"
#include "vcs/status/ignore.h"

namespace tarnwick::vcs {
namespace {

// Only wraps the project root; a window whose root cannot be had fails here, before a shelf is
// touched.
Result<Shelves> window_shelf_folder(VcsState& state, std::string_view window) {
    return Shelves{TRY(state.window_project_root(window))};
}

// The repository follows from what the shelf recorded and not from the window's present selection.
// The recorded value is resolved among the window's repositories instead of being opened directly.
Result<Repo> shelf_repository(VcsState& state, std::string_view window, const Shelves& shelves,
                              std::string_view id) {
    auto recorded = TRY(app_result(shelf_repo(shelves, id)));
    auto set = TRY(state.window_repositories(window));
    return resolve_window_repo(set, recorded);
}

}  // namespace

// Every check comes before run_changing, so a refused selection leaves the files and the ignore
// lines as they were.
Result<Shelf> shelve_files(VcsState& state, std::string_view window, std::string_view name,
                           const std::vector<std::string>& paths) {
    auto set = TRY(state.window_repositories(window));
    // This check also keeps `repos.front()` below valid, since the vector gets one entry per path.
    if (paths.empty())
        return std::unexpected(errors::git_error("select files in a git repository to shelve"));
    std::vector<Repo> repos;
    for (const auto& path : paths) repos.push_back(TRY(resolve_path_repo(set, path)));
    // One shelf holds files of one repository: paths resolving to A, A, B are refused as a whole,
    // not split in two.
    for (const auto& repo : repos)
        if (repo != repos.front())
            return std::unexpected(errors::git_error("select files from a single git repository to shelve"));
    auto shelves = TRY(window_shelf_folder(state, window));
    // Refers into `repos`, which has to stay unchanged until run_changing returns.
    const auto& repo = *repos.front();
    std::vector<fs::path> absolute(paths.begin(), paths.end());
    return run_changing(state, window, repo, std::string("Shelve"), [&] {
        // Sits inside the action, ahead of the shelving itself, so the ignore lines are touched
        // only if run_changing gets as far as calling it.
        ensure_project_ignore_lines(state, window);
        return shelve_op(repo, shelves, name, absolute);
    });
}

// A shelf with no recorded repository is shown under the window's current one. The value is filled
// in only in the returned list and nothing is written back, so it can differ after another
// repository is selected. With no current repository the field stays empty.
Result<std::vector<Shelf>> window_shelves(VcsState& state, std::string_view window) {
    auto set = TRY(state.window_repositories(window));
    auto shelves = TRY(window_shelf_folder(state, window));
    auto listed = TRY(app_result(list_shelves(shelves)));
    auto selected = set.current_repo();
    for (auto& shelf : listed)
        if (!shelf.repo && selected) shelf.repo = app::path_to_text(selected->root.native());
    return listed;
}

// The repository has to be known before run_changing, which takes it as an argument, so the
// shelf's record is read outside the guarded action.
Result<ApplyOutcome> unshelve_files(VcsState& state, std::string_view window, std::string_view id,
                                    bool remove, const std::optional<std::string>& path) {
    auto shelves = TRY(window_shelf_folder(state, window));
    auto repo = TRY(shelf_repository(state, window, shelves, id));
    return run_changing(state, window, *repo, std::string("Unshelve"),
                        [&] { return unshelve(*repo, shelves, id, remove, path); });
}

// Unlike the plain patch text, the diff needs the shelf's repository, so it fails when that cannot
// be resolved in this window.
Result<std::vector<ShelfFileDiff>> window_shelf_diff(VcsState& state, std::string_view window,
                                                     std::string_view id) {
    auto shelves = TRY(window_shelf_folder(state, window));
    auto repo = TRY(shelf_repository(state, window, shelves, id));
    GitScope scope(state, window);
    return app_result(shelf_diff(*repo, shelves, id));
}

// Works from the shelf folder alone, so a shelf's patch can be read even if its repository is no
// longer among the window's.
Result<std::string> window_shelf_patch(VcsState& state, std::string_view window, std::string_view id,
                                       const std::optional<std::string>& path) {
    auto shelves = TRY(window_shelf_folder(state, window));
    return app_result(shelf_patch(shelves, id, path));
}

Result<void> window_shelf_rename(VcsState& state, std::string_view window, std::string_view id,
                                 std::string_view name) {
    auto shelves = TRY(window_shelf_folder(state, window));
    return app_result(rename_shelf(shelves, id, name));
}

// Resolves no repository, so shelves of one that has left the window can still be deleted.
Result<void> window_shelf_delete(VcsState& state, std::string_view window, std::string_view id,
                                 const std::optional<std::string>& path) {
    auto shelves = TRY(window_shelf_folder(state, window));
    return app_result(delete_shelf(shelves, id, path));
}

// Importing stores a patch as a shelf without applying it, which is why run_changing is not used.
Result<void> window_shelf_import(VcsState& state, std::string_view window,
                                 const std::optional<std::string>& repo, std::string_view name,
                                 std::string_view patch) {
    auto shelves = TRY(window_shelf_folder(state, window));
    auto set = TRY(state.window_repositories(window));
    // A project without any repository can still take an import; its shelf records none, and
    // window_shelves later fills the gap for display. If the call names a repository, this branch
    // is skipped and the name has to resolve below.
    if (!repo && set.repos.empty()) {
        ensure_project_ignore_lines(state, window);
        return app_result(import_shelf(shelves, name, patch, std::nullopt));
    }
    auto handle = TRY(resolve_window_repo(set, repo));
    GitScope scope(state, window);
    ensure_project_ignore_lines(state, window);
    // The root is stored in the text form that window_shelves also uses, and shelf_repository
    // resolves it again later.
    return app_result(import_shelf(shelves, name, patch, app::path_to_text(handle->root.native())));
}

// The paths are turned from their text form before the job starts, so shelve_files gets them ready
// for use. As in the other handlers, the job owns copies and only the state is shared.
void vcs_shelve(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto name = TRY_ARG(call, required<std::string>("name"));
    auto paths = app::paths_from_text(TRY_ARG(call, required<std::vector<std::string>>("paths")));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, name, paths](app::CommandCall& c) {
        state.bind_once();
        c.answer(shelve_files(state, window, name, paths));
    });
}

void vcs_shelves(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window](app::CommandCall& c) {
        state.bind_once();
        c.answer(window_shelves(state, window));
    });
}

void vcs_unshelve(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto id = TRY_ARG(call, required<std::string>("id"));
    // Required, so a caller must say whether the shelf is to be removed; leaving it out is an
    // error and not a silent choice.
    auto remove = TRY_ARG(call, required<bool>("remove"));
    auto path = TRY_ARG(call, optional<std::string>("path"));
    on_blocking_pool(std::move(call), ctx,
                     [&state = ctx.state, window, id, remove, path](app::CommandCall& c) {
                         state.bind_once();
                         c.answer(unshelve_files(state, window, id, remove, path));
                     });
}

void vcs_shelf_diff(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto id = TRY_ARG(call, required<std::string>("id"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, id](app::CommandCall& c) {
        state.bind_once();
        c.answer(window_shelf_diff(state, window, id));
    });
}

void vcs_shelf_patch(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto path = TRY_ARG(call, optional<std::string>("path"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, id, path](app::CommandCall& c) {
        state.bind_once();
        c.answer(window_shelf_patch(state, window, id, path));
    });
}

void vcs_shelf_rename(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto name = TRY_ARG(call, required<std::string>("name"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, id, name](app::CommandCall& c) {
        state.bind_once();
        c.answer(window_shelf_rename(state, window, id, name));
    });
}

void vcs_shelf_delete(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto id = TRY_ARG(call, required<std::string>("id"));
    // An absent path stays an empty optional and is passed on like that, distinct from an empty
    // string.
    auto path = TRY_ARG(call, optional<std::string>("path"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, id, path](app::CommandCall& c) {
        state.bind_once();
        c.answer(window_shelf_delete(state, window, id, path));
    });
}

void vcs_shelf_import(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    // Stays optional down to the body, which needs to tell "none named" from a named repository to
    // choose its branch.
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto name = TRY_ARG(call, required<std::string>("name"));
    auto patch = TRY_ARG(call, required<std::string>("patch"));
    on_blocking_pool(std::move(call), ctx,
                     [&state = ctx.state, window, repo, name, patch](app::CommandCall& c) {
                         state.bind_once();
                         c.answer(window_shelf_import(state, window, repo, name, patch));
                     });
}

}  // namespace tarnwick::vcs
