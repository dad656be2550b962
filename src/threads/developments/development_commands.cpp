/*
 * Each command handler here reads its arguments, makes one call into the development operations
 * and hands the result, or its error, back through the call as JSON. Arguments are taken before
 * any operation runs, so no work begins until they have all been read. The handlers keep nothing
 * between calls: stores, queue and other collaborators come from the DevelopmentsContext. Creating
 * and wrapping also announce a project change, once the operation has succeeded; deletion passes
 * the event sink on instead.
 */
#include "threads/developments/development_commands.h"

#include "core/events.h"
#include "core/folders.h"
#include "core/try.h"
#include "threads/developments/development_checks.h"
#include "threads/pending_tasks.h"

namespace tarnwick::threads {
namespace {

using nlohmann::ordered_json;

// An error is passed on unchanged; the development is dereferenced only after that test.
Result<ordered_json> development_answer(const Result<Development>& development) {
    if (!development) return std::unexpected(development.error());
    return development_to_value(*development);
}

// Works for an item type that has a to_json overload; the items keep their order.
template <class Item>
Result<ordered_json> list_answer(const Result<std::vector<Item>>& items) {
    if (!items) return std::unexpected(items.error());
    // Starting from an explicit array makes an empty list answer [] and not null, which is what a
    // default ordered_json would give.
    auto out = ordered_json::array();
    for (const auto& item : *items) out.push_back(to_json(item));
    return out;
}

}  // namespace

void development_create(app::CommandCall call, DevelopmentsContext& ctx) {
    NewDevelopment request;
    request.project_id = TRY_ARG(call, required<std::string>("projectId"));
    request.name = TRY_ARG(call, required<std::string>("name"));
    request.description = TRY_ARG(call, required<std::string>("description"));
    request.artifact = TRY_ARG(call, optional<std::string>("artifact"));
    request.task = TRY_ARG(call, optional<std::uint64_t>("task"));
    auto created = create_development(ctx.projects, ctx.governance, request);
    // Leaving here on failure keeps the announcement below from reporting a project change that
    // did not happen.
    if (!created) return call.reject_error(created.error());
    projects::announce_projects_changed(app::events::app_events(), {request.project_id});
    call.answer(Result<ordered_json>(development_to_value(*created)));
}

void development_wrap_thread(app::CommandCall call, DevelopmentsContext& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto role = TRY_ARG(call, optional<std::string>("role"));
    auto wrapped = wrap_thread_into_development(ctx.projects, ctx.threads, project_id, thread_id, role);
    // Announced only on success, while the answer below carries either outcome.
    if (wrapped) projects::announce_projects_changed(app::events::app_events(), {project_id});
    call.answer(wrapped);
}

void development_delete(app::CommandCall call, DevelopmentsContext& ctx) {
    auto project_id = TRY_ARG(call, required<std::string>("projectId"));
    auto development_id = TRY_ARG(call, required<std::string>("developmentId"));
    // A confirmation left out counts as false, so a client must send true explicitly to confirm.
    auto confirm_dirty = TRY_ARG(call, optional<bool>("confirmDirty")).value_or(false);
    auto confirm_unmerged = TRY_ARG(call, optional<bool>("confirmUnmerged")).value_or(false);
    call.answer(request_development_deletion(ctx.projects, ctx.deleting, ctx.queue, project_id,
                                             development_id, confirm_dirty, confirm_unmerged,
                                             app::events::app_events()));
}

void development_rename(app::CommandCall call, DevelopmentsContext& ctx) {
    auto id = TRY_ARG(call, required<std::string>("developmentId"));
    auto name = TRY_ARG(call, required<std::string>("name"));
    call.answer(development_answer(rename_development(ctx.projects, id, name)));
}

void development_set_pieces(app::CommandCall call, DevelopmentsContext& ctx) {
    auto id = TRY_ARG(call, required<std::string>("developmentId"));
    auto pieces = TRY_ARG(call, required<std::vector<std::string>>("pieces"));
    call.answer(development_answer(set_development_pieces(ctx.projects, id, pieces)));
}

void development_dirty_check(app::CommandCall call, DevelopmentsContext&) {
    auto id = TRY_ARG(call, required<std::string>("developmentId"));
    // The handler shares its name with the check; the single id argument selects the check, so
    // this is not a recursive call.
    call.answer(list_answer(threads::development_dirty_check(id)));
}

void development_merge_check(app::CommandCall call, DevelopmentsContext&) {
    auto id = TRY_ARG(call, required<std::string>("developmentId"));
    call.answer(list_answer(threads::development_merge_check(id)));
}

void development_propose(app::CommandCall call, DevelopmentsContext& ctx) {
    ProposalAsk ask;
    ask.project_id = TRY_ARG(call, required<std::string>("projectId"));
    ask.development_id = TRY_ARG(call, required<std::string>("developmentId"));
    ask.repository = TRY_ARG(call, required<std::string>("repository"));
    ask.title = TRY_ARG(call, required<std::string>("title"));
    ask.body = TRY_ARG(call, required<std::string>("body"));
    // The push step is handed over as a value from the context; this handler does not run it
    // itself.
    auto proposal = prepare_development_proposal(ctx.projects, ctx.governance, ask, ctx.push_and_propose);
    if (!proposal) return call.reject_error(proposal.error());
    call.answer(Result<ordered_json>(to_json(*proposal)));
}

void thread_pending_development(app::CommandCall call, DevelopmentsContext&) {
    auto id = TRY_ARG(call, required<std::string>("threadId"));
    // TRY leaves the enclosing function with an error, which a void handler cannot return. The
    // lambda gives it a Result to return, so a folder that cannot be found reaches the client as
    // the answer's error.
    call.answer([&]() -> Result<ordered_json> {
        auto threads_folder = TRY(app::threads_dir());
        auto developments_folder = TRY(app::developments_dir());
        return thread_pending_tasks(threads_folder, developments_folder, id,
                                    PendingForm::development_reports);
    }());
}

}  // namespace tarnwick::threads
