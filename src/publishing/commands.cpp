#include "publishing/commands.h"

#include "core/try.h"
#include "publishing/move_start.h"
#include "publishing/publication.h"

namespace tarnwick::publishing {

void publication_start(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    auto message = TRY_ARG(call, optional<std::string>("message"));
    call.answer(start_publication_run({.governance = ctx.governance, .emit = ctx.emit}, root.path, message));
}

void stellwort_move_start(app::CommandCall call, Context& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    auto url = TRY_ARG(call, required<std::string>("stellwortUrl"));
    auto started = [&]() -> Result<projects::MoveOperation> {
        auto checked = TRY(check_stellwort_move(ctx.projects, ctx.governance, project_id, url, move_services()));
        // The walk of the move (tokens, secret, history, job, integration) is not built yet.
        projects::release_move(checked.root);
        return std::unexpected(errors::not_implemented("the move to stellwort after its checks"));
    }();
    call.answer(started);
}

}  // namespace tarnwick::publishing
