#include "threads/git_views.h"

#include "core/try.h"
#include "git/blame.h"
#include "git/file_views.h"
#include "threads/roots.h"

namespace tarnwick::threads {

void git_blame(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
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
    ctx.runtime.spawn_blocking([call = std::move(call), root, path, staged]() mutable {
        auto diff = git::diff_file(root, path, staged);
        if (!diff) return call.answer(Result<git::DiffView>(std::unexpected(diff.error())));
        call.answer(Result<git::DiffView>(git::DiffView{std::move(*diff)}));
    });
}

void git_commit_diff(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto sha = TRY_ARG(call, required<std::string>("sha"));
    ctx.runtime.spawn_blocking([call = std::move(call), root, sha]() mutable {
        auto diff = git::commit_diff(root, sha);
        if (!diff) return call.answer(Result<git::DiffView>(std::unexpected(diff.error())));
        call.answer(Result<git::DiffView>(git::DiffView{std::move(*diff)}));
    });
}

void git_file_at(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    auto rev = TRY_ARG(call, required<std::string>("rev"));
    ctx.runtime.spawn_blocking([call = std::move(call), root, path, rev]() mutable {
        auto side = git::parse_file_side(rev);
        if (!side) return call.answer(Result<git::FileView>(std::unexpected(side.error())));
        auto text = git::file_version(root, path, *side);
        if (!text) return call.answer(Result<git::FileView>(std::unexpected(text.error())));
        call.answer(Result<git::FileView>(git::FileView{std::move(*text)}));
    });
}

}  // namespace tarnwick::threads
