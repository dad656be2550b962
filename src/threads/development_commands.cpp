/*
 * Answers the development commands: each handler reads its named arguments, hands them to the
 * function that does the work, and turns the Result into JSON for the caller. The two helpers
 * shape the common answers, a single development and a list, and pass an error through unchanged.
 */
#include "threads/development_commands.h"

#include "core/folders.h"
#include "core/try.h"
#include "threads/development_checks.h"
#include "threads/pending_tasks.h"

namespace tarnwick::threads {
namespace {

using nlohmann::ordered_json;

Result<ordered_json> development_answer(const Result<Development>& development) {
    if (!development) return std::unexpected(development.error());
    return development_to_value(*development);
}

// The output starts as an array, so an empty list is answered as [] and not as null.
template <class Item>
Result<ordered_json> list_answer(const Result<std::vector<Item>>& items) {
    if (!items) return std::unexpected(items.error());
    auto out = ordered_json::array();
    for (const auto& item : *items) out.push_back(to_json(item));
    return out;
}

}  // namespace

void development_rename(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("developmentId"));
    auto name = TRY_ARG(call, required<std::string>("name"));
    call.answer(development_answer(rename_development(ctx.projects, id, name)));
}

void development_set_pieces(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("developmentId"));
    auto pieces = TRY_ARG(call, required<std::vector<std::string>>("pieces"));
    call.answer(development_answer(set_development_pieces(ctx.projects, id, pieces)));
}

void development_dirty_check(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::string>("developmentId"));
    // The handler and the check share a name; the single string argument selects the check.
    call.answer(list_answer(threads::development_dirty_check(id)));
}

void development_merge_check(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::string>("developmentId"));
    call.answer(list_answer(threads::development_merge_check(id)));
}

void development_propose(app::CommandCall call, Context& ctx) {
    ProposalAsk ask;
    ask.project_id = TRY_ARG(call, required<std::string>("projectId"));
    ask.development_id = TRY_ARG(call, required<std::string>("developmentId"));
    ask.repository = TRY_ARG(call, required<std::string>("repository"));
    ask.title = TRY_ARG(call, required<std::string>("title"));
    ask.body = TRY_ARG(call, required<std::string>("body"));
    auto proposal = prepare_development_proposal(ctx.projects, ctx.governance, ask, ctx.push_and_propose);
    // Rejected here because to_json below needs a proposal to read.
    if (!proposal) return call.reject_error(proposal.error());
    call.answer(Result<ordered_json>(to_json(*proposal)));
}

void thread_pending_development(app::CommandCall call, Context&) {
    auto id = TRY_ARG(call, required<std::string>("threadId"));
    // The lambda gives TRY a Result to return into: a folder that cannot be found becomes the
    // command's error, which a handler returning void could not pass on by itself.
    call.answer([&]() -> Result<ordered_json> {
        auto threads_folder = TRY(app::threads_dir());
        auto developments_folder = TRY(app::developments_dir());
        return thread_pending_tasks(threads_folder, developments_folder, id,
                                    PendingForm::development_reports);
    }());
}

}  // namespace tarnwick::threads
