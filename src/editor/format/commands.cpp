/*
 * Answers the two formatting commands and formats a document before an explicit save. Each command
 * parses its arguments into a FormatRequest, runs its formatter and turns a failure into the
 * application's error. The save path has no request, so it finds the thread and root from the
 * document itself and writes the result back into the store. Both external paths build the same
 * ExternalContext, which reads the root's settings afresh each time.
 */
#include "editor/format/commands.h"

#include <cstdlib>
#include <set>

#include "core/error_log.h"
#include "core/folders.h"
#include "editor/format/server.h"
#include "editor/lsp/commands.h"

namespace tarnwick::editor::format {

lsp::ToolSearchPaths Context::current_tool_paths() {
    lsp::ToolSearchPaths paths;
    if (const char* path = std::getenv("PATH")) paths.path_value = path;
    if (auto tools = app::tools_dir()) paths.tools_folder = *tools;
    return paths;
}

namespace {

FormatDocuments documents_of(const Context& ctx) { return {ctx.stores, ctx.thread_roots}; }

// The user is told once per root which of the project's settings were passed over, and why.
void tell_withheld(const fs::path& root, const PrettierRead& read) {
    if (read.withheld.empty()) return;
    static std::mutex mutex;
    static std::set<fs::path> told;
    {
        std::lock_guard lock(mutex);
        // The insert both tests and marks the root, so of two threads only one goes on to log. One
        // line per root is written for the life of the process, even if the list of keys changes
        // later.
        if (!told.insert(root).second) return;
    }
    std::string keys;
    for (const auto& key : read.withheld) keys += (keys.empty() ? "" : ", ") + key;
    app::log_error("[format] " + root.string() + " is not a trusted project, so its settings " + keys +
                   " are not used; the global settings, the tools folder and the PATH are");
}

Result<ExternalContext> external_context(const Context& ctx, const fs::path& root) {
    // An unset trust callback counts as not trusted.
    auto read = prettier_settings_for_root(root, ctx.trusted && ctx.trusted(root));
    if (!read) return std::unexpected(read.error());
    tell_withheld(root, *read);
    std::optional<fs::path> home;
    // Without a profile folder home stays empty, and a configured "~/" path is then passed over
    // rather than failing the request.
    if (auto dir = app::profile_dir()) home = *dir;
    return ExternalContext{documents_of(ctx), ctx.languages.registry(), ctx.processes,   ctx.lsp.manager(),
                           ctx.tool_paths(),  std::move(*read),         std::move(home), ctx.time_out};
}

// An empty result means the call has already been rejected with the first bad argument, so the
// caller must return without answering again. An absent range or options is no error and travels
// on as an empty optional.
std::optional<FormatRequest> request_of(app::CommandCall& call) {
    auto thread = call.args.required<std::string>("threadId");
    if (!thread) return call.reject_text(thread.error()), std::nullopt;
    auto root = call.args.required<std::string>("root");
    if (!root) return call.reject_text(root.error()), std::nullopt;
    auto doc = call.args.required<DocId>("doc");
    if (!doc) return call.reject_text(doc.error()), std::nullopt;
    auto range = call.args.optional<FormatRange>("range");
    if (!range) return call.reject_text(range.error()), std::nullopt;
    auto options = call.args.optional<FormatOptions>("options");
    if (!options) return call.reject_text(options.error()), std::nullopt;
    return FormatRequest{*thread, fs::path(*root), *doc, *range, *options};
}

Result<FormatResult> answer_of(const FormatOutcome<FormatResult>& outcome, const FormatRequest& request) {
    if (!outcome)
        return std::unexpected(
            format_failure_to_app_error(outcome.error(), request.thread_id, request.root, request.doc));
    return *outcome;
}

}  // namespace

void lsp_format(app::CommandCall call, Context& ctx) {
    auto request = request_of(call);
    if (!request) return;
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(lsp::servers_not_started());
    call.answer(answer_of(format_with_server(*manager, documents_of(ctx), *request, ctx.time_out), *request));
}

void format_external(app::CommandCall call, Context& ctx) {
    auto request = request_of(call);
    if (!request) return;
    auto context = external_context(ctx, request->root);
    if (!context) return call.reject_error(context.error());
    call.answer(answer_of(format_external_document(*context, *request), *request));
}

// The roots are tried in the provider's order, so with nested roots the first listed one wins, not
// the deepest. A closed document, one without a path or one under no root gives nothing.
std::optional<std::pair<std::string, fs::path>> document_thread_root(const Context& ctx, DocId doc) {
    auto store = ctx.stores.find_store_for_document(doc);
    if (!store) return std::nullopt;
    auto path = store->document_path(doc);
    if (!path || !ctx.thread_roots) return std::nullopt;
    for (const auto& root : ctx.thread_roots(store->thread_id()))
        if (path_under_root(*path, root)) return std::pair{store->thread_id(), root};
    return std::nullopt;
}

// An empty result covers both "formatted" and "nothing to do"; a value is returned for a real
// failure alone.
std::optional<FormatFailure> format_on_save(const Context& ctx, const ExternalContext& external, DocId doc) {
    if (!external.prettier.settings.run_on_save) return std::nullopt;
    auto place = document_thread_root(ctx, doc);
    if (!place) return std::nullopt;
    FormatRequest request{place->first, place->second, doc, std::nullopt, std::nullopt};
    auto outcome = run_external_formatter(external, request);
    if (!outcome) return outcome.error();
    auto* formatted = std::get_if<FormattedText>(&*outcome);
    // The other alternative is a skip, such as a language without a formatter, and leaves the text
    // alone.
    if (!formatted) return std::nullopt;
    // Looked up again because the formatter may have run for as long as time_out, and the document
    // can have been closed since.
    auto store = find_document_store(ctx.stores, request.thread_id, doc);
    if (!store) return store.error();
    // Example: the snapshot was taken at version 7 and one keystroke made it 8, so the result for
    // 7 is not applied.
    auto version = (*store)->document_version(doc);
    // Typed into meanwhile (or closed): the user's text wins and the result is dropped.
    if (!version || *version != formatted->snapshot.view.version) return std::nullopt;
    if (formatted->text == formatted->snapshot.view.text) return std::nullopt;
    auto replaced = (*store)->replace_document_text(doc, formatted->text, false);
    if (!replaced) return store_failure(replaced.error());
    return std::nullopt;
}

void format_before_save(Context& ctx, DocId doc) {
    auto place = document_thread_root(ctx, doc);
    if (!place) return;
    const auto failed = [&](const AppError& error) {
        app::log_error("[format] " + std::to_string(doc) +
                       " is saved without formatting on save: " + error.message());
    };
    // runOnSave is itself one of these settings, so they are read on each explicit save, even when
    // no formatting follows.
    auto external = external_context(ctx, place->second);
    if (!external) return failed(external.error());
    if (auto failure = format_on_save(ctx, *external, doc))
        failed(format_failure_to_app_error(*failure, place->first, place->second, doc));
}

}  // namespace tarnwick::editor::format
