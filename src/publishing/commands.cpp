#include "publishing/commands.h"

#include "publishing/publication.h"

namespace tarnwick::publishing {

void publication_start(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<app::AbsolutePath>("root"));
    auto message = TRY_ARG(call, optional<std::string>("message"));
    call.answer(start_publication_run({.governance = ctx.governance, .emit = ctx.emit}, root.path, message));
}

}  // namespace tarnwick::publishing
