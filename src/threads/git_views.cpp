/*
 * Answers the git view commands by reading their arguments and then running the git work as a
 * blocking task that sends the answer itself. The diff and file commands first pass their root
 * through view_root, which accepts open threads and open projects. Blame instead hands
 * git::blame_file a test that knows only the threads. The tasks hold the context, or its thread
 * store, by reference, so it must outlive them.
 */
#include "threads/git_views.h"

#include <algorithm>

#include "core/editor_error.h"
#include "core/shared_ops.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/blame.h"
#include "git/file_views.h"
#include "threads/roots.h"

namespace tarnwick::threads {
namespace {

// A view's root: an absolute, plain path (no "." or ".." parts) in an open thread's worktree or in
// an open project's folder. Anything else is refused before git runs, so no view reads a
// repository the user did not open.
Result<fs::path> view_root(const Context& ctx, const std::string& root) {
    // Every refusal has the same kind and text, whether the path is malformed or just outside the
    // roots. The root is made valid UTF-8 because it goes into the message as the caller sent it.
    auto refused = [&root] {
        editor::EditorError error;
        error.kind = editor::EditorErrorKind::editor_outside_roots;
        error.message = app::to_valid_utf8(root) + " is not inside a root of an open Thread or project";
        error.path = app::to_valid_utf8(root);
        return std::unexpected(errors::editor_failure(std::move(error)));
    };
    auto path = app::absolute_path_of(root);
    if (!path) return refused();
    // The project test below compares path text only. With a project at /w/app,
    // /w/app/src/../../other would give a relative path starting with "src" and pass, although it
    // leads to /w/other.
    for (const auto& part : *path)
        if (part == "." || part == "..") return refused();
    if (!threads_containing_path(ctx.threads, *path).empty()) return *path;
    // Threads are asked first; the open projects matter only when no thread contains the path.
    auto in_project = ctx.projects.with_projects([&](std::vector<projects::RegisteredProject>& open) {
        return std::ranges::any_of(open, [&](const auto& project) {
            // For a project at /w/app, /w/app/src gives "src" and the folder itself gives ".", so
            // both pass; /w/application gives "../application" and is refused. An empty result
            // means the two paths cannot be related.
            auto rest = path->lexically_relative(project.root);
            return !rest.empty() && *rest.begin() != "..";
        });
    });
    // Two tests: the project list could be read, and one project matched. A failed read therefore
    // ends in a refusal.
    if (in_project && *in_project) return *path;
    return refused();
}

}  // namespace

void git_blame(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    // The call moves into the task, which then owns the duty to answer; it must not be used here
    // afterwards.
    ctx.runtime.spawn_blocking([call = std::move(call), &threads = ctx.threads, root, path]() mutable {
        auto in_open_thread = [&threads](const fs::path& folder) {
            return !threads_containing_path(threads, folder).empty();
        };
        call.answer(git::blame_file(in_open_thread, root, path));
    });
}

void git_diff_file(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    auto staged = TRY_ARG(call, required<bool>("staged"));
    ctx.runtime.spawn_blocking([call = std::move(call), &ctx, root, path, staged]() mutable {
        // Checked inside the task, just before git runs. The checked path is used only as a
        // verdict: git gets the root as the caller wrote it.
        if (auto checked = view_root(ctx, root); !checked)
            return call.answer(Result<git::DiffView>(std::unexpected(checked.error())));
        auto diff = git::diff_file(root, path, staged);
        if (!diff) return call.answer(Result<git::DiffView>(std::unexpected(diff.error())));
        call.answer(Result<git::DiffView>(git::DiffView{std::move(*diff)}));
    });
}

void git_commit_diff(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto sha = TRY_ARG(call, required<std::string>("sha"));
    ctx.runtime.spawn_blocking([call = std::move(call), &ctx, root, sha]() mutable {
        if (auto checked = view_root(ctx, root); !checked)
            return call.answer(Result<git::DiffView>(std::unexpected(checked.error())));
        auto diff = git::commit_diff(root, sha);
        if (!diff) return call.answer(Result<git::DiffView>(std::unexpected(diff.error())));
        call.answer(Result<git::DiffView>(git::DiffView{std::move(*diff)}));
    });
}

void git_file_at(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    auto rev = TRY_ARG(call, required<std::string>("rev"));
    ctx.runtime.spawn_blocking([call = std::move(call), &ctx, root, path, rev]() mutable {
        if (auto checked = view_root(ctx, root); !checked)
            return call.answer(Result<git::FileView>(std::unexpected(checked.error())));
        // The revision is parsed before any file is read, so one that does not parse is answered
        // with the parser's own error.
        auto side = git::parse_file_side(rev);
        if (!side) return call.answer(Result<git::FileView>(std::unexpected(side.error())));
        auto text = git::file_version(root, path, *side);
        if (!text) return call.answer(Result<git::FileView>(std::unexpected(text.error())));
        call.answer(Result<git::FileView>(git::FileView{std::move(*text)}));
    });
}

}  // namespace tarnwick::threads
