/*
 * Starts the two long publishing runs and answers the front end at once. A publication is handed
 * whole to start_publication_run. A move is checked first on the calling task, then walked on a
 * detached thread that reports through the event sender, so the answer carries only the operation
 * and not the outcome.
 */
#include "publishing/commands.h"

#include <memory>
#include <thread>

#include "core/try.h"
#include "publishing/move_start.h"
#include "publishing/move_walk.h"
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
        auto checked =
            TRY(check_stellwort_move(ctx.projects, ctx.governance, project_id, url, move_services()));
        const auto operation = projects::new_move_operation(checked.root);
        try {
            auto running = std::make_shared<RunningMove>();
            // The detached thread outlives this call, so it takes copies. Holding `running` keeps
            // the move counted by running_moves until the thread's function is gone.
            std::thread([checked, operation, emit = ctx.emit, running] {
                const auto services = move_walk_services();
                projects::run_move(
                    checked.root, checked.plan, operation,
                    [&](const projects::MovePlan& plan,
                        const std::function<void(const projects::MoveStep&)>& report) {
                        return walk_stellwort_move(checked.root, plan, services, report);
                    },
                    emit);
            }).detach();
        } catch (const std::system_error& error) {
            // check_stellwort_move left the root marked as moving. Without this release a later
            // start on the same root would be answered as busy.
            projects::release_move(checked.root);
            return std::unexpected(
                errors::io_error(std::string("the move's thread could not be started: ") + error.what()));
        }
        return operation;
    }();
    call.answer(started);
}

}  // namespace tarnwick::publishing
