/*
 * Runs an inspection for one command call and keeps the list of linters between calls. The handler
 * takes the list from the shared state, streams events over the channel during the run, then ends
 * the channel and settles the call with the outcome or a cancellation. The list is built on first
 * use and kept until the timings or the linters are set.
 */
#include "editor/inspect/commands.h"

#include "core/channel.h"
#include "core/editor_error.h"
#include "core/error_log.h"

namespace tarnwick::editor::inspect {

std::vector<std::shared_ptr<Linter>> InspectState::linters(lsp::LspState& lsp,
                                                           documents::DocumentStores& stores,
                                                           const languages::LanguageRegistry& languages,
                                                           const lsp::ThreadRootsProvider& roots) {
    std::lock_guard lock(mutex_);
    if (linters_) return *linters_;
    auto* manager = lsp.manager();
    if (!manager) {
        if (!told_)
            app::log_error(
                "[inspect] «Inspect Code» has no linters: the language servers have not been started");
        told_ = true;
        // Nothing is cached here, so a later call asks for the manager again.
        return {};
    }
    auto environment = std::make_shared<const LinterEnvironment>(
        LinterEnvironment{*manager, stores, languages, roots, timings_});
    linters_ = server_linters(environment);
    return *linters_;
}

void InspectState::set_timings(LinterTimings timings) {
    std::lock_guard lock(mutex_);
    timings_ = timings;
    // The kept list was built with the old timings. Dropping it makes the next call build a new
    // one, and also discards a list given through set_linters.
    linters_.reset();
}

// A list set here is returned even before the servers start, since linters() looks at it before
// the manager.
void InspectState::set_linters(std::vector<std::shared_ptr<Linter>> linters) {
    std::lock_guard lock(mutex_);
    linters_ = std::move(linters);
}

void inspect_code(app::CommandCall call, Context& ctx) {
    auto thread = TRY_ARG(call, required<std::string>("threadId"));
    auto request = TRY_ARG(call, required<std::uint32_t>("request"));
    auto scope = TRY_ARG(call, required<InspectScope>("scope"));
    auto channel = TRY_ARG(call, required<app::Channel>("onEvent"));
    auto linters = ctx.state.linters(ctx.lsp, ctx.stores, ctx.languages.registry(), ctx.thread_roots);
    app::RunningRequest running(request);
    auto outcome =
        run_inspection(ctx.thread_roots, linters, ctx.state.parallelism, thread, scope, running.token(),
                       [&channel](const nlohmann::ordered_json& event) { return channel.send(event); });
    channel.end();
    // Checked once the run has returned, so a cancelled request drops its outcome.
    if (running.token().cancelled())
        return call.reject_error(errors::editor_failure(
            EditorError{.kind = EditorErrorKind::editor_cancelled, .message = "the request was cancelled"}));
    call.answer(outcome);
}

}  // namespace tarnwick::editor::inspect
