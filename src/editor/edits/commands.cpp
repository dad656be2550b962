/*
 * Runs language-server code actions and commands, and previews, applies, undoes and redoes
 * workspace edits. An action's own edit comes first and its command second, and the edits of both
 * go through one function that writes to a single open document itself and hands anything wider
 * back as a workspace edit for the asker to apply. An answer of `null` therefore means that
 * nothing is left to do. The version an action was listed at is checked before it is carried out,
 * because its positions hold only for that text. The workspace-edit commands share the context's
 * edits and build their environment anew for each call.
 */
#include "editor/edits/commands.h"

#include "core/utf8.h"
#include "core/wire.h"
#include "editor/lsp/commands.h"
#include "editor/lsp/requests/json_text.h"

namespace tarnwick::editor::edits {

using nlohmann::json;

namespace {

using MaybeFiles = std::optional<std::vector<lsp::FileEdits>>;

// A missing or unusable version gives nullopt, which check_listed takes as nothing to compare.
std::optional<std::uint32_t> listed_version(const json& action) {
    if (!action.is_object()) return std::nullopt;
    auto it = action.find(lsp::kActionVersionMember);
    // The range is tested on the 64-bit value before the 32-bit read, which would otherwise turn
    // 4294967296 into 0 and compare against a wrong version.
    if (it == action.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > 0xffffffffULL)
        return std::nullopt;
    return it->get<std::uint32_t>();
}

// A member that is present but null counts as absent. The tests must stay in this order: indexing
// a const JSON object by a key it lacks is undefined, so `contains` has to come first.
bool has_value(const json& action, const char* member) {
    return action.is_object() && action.contains(member) && !action[member].is_null();
}

// The document moved on since the action was listed: its positions no longer hold.
Result<void> check_listed(lsp::LspManager& manager, DocId doc, std::optional<std::uint32_t> listed) {
    if (!listed) return {};
    // The version compared is the one the language-server manager holds for the document, not the
    // store's.
    auto state = manager.document_state(doc);
    if (!state)
        return std::unexpected(
            lsp::document_failure(lsp::doc_not_open_text(doc), lsp::DocumentFailure::not_found));
    // Any difference fails: an action listed at 4 is refused when the document is at 5.
    if (state->version != *listed) return std::unexpected(lsp::out_of_sync_failure(doc));
    return {};
}

// No files left is `null`; otherwise the files are written as the workspace edit the asker still
// has to apply.
std::string maybe_edit_json(const MaybeFiles& files) {
    if (!files) return "null";
    return app::to_wire(to_json(workspace_edit_of(*files)));
}

// Both functions keep a reference to `ctx`, so the environment must not outlive it. The history is
// null when there is no history service, and the roots are an empty list when no lookup is set.
EditEnvironment environment(Context& ctx) {
    auto service = ctx.history.service();
    return {service ? service->history : nullptr,
            [&ctx](const std::string& thread_id) { return ctx.stores.store_for_thread(thread_id); },
            [&ctx](const std::string& thread_id) {
                return ctx.thread_roots ? ctx.thread_roots(thread_id) : std::vector<fs::path>{};
            }};
}

// The name the page gives an edit, as a notice shows it: text, and at most a line's worth.
std::string edit_name(const std::optional<std::string>& given) {
    if (!given) return kUnnamedEdit;
    auto name = app::to_valid_utf8(*given);
    if (name.size() > kEditNameLimit) {
        // The limit counts bytes, so the cut steps back over UTF-8 continuation bytes to avoid
        // splitting a character. With a limit of 4, `abcé` (five bytes) has a continuation byte at
        // index 4, so the cut moves to 3 and leaves `abc`. Making the text valid UTF-8 beforehand
        // keeps this walk short.
        auto cut = kEditNameLimit;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    // Tested after the cut, so a name whose kept part is only blanks becomes the unnamed one too.
    if (name.find_first_not_of(" \t\r\n") == std::string::npos) return kUnnamedEdit;
    return name;
}

// Failures are translated into an editor error that names the document; `write` runs only on a
// success.
template <class T, class Write>
void answer_lsp(app::CommandCall& call, const Result<T>& result, DocId doc, Write write) {
    if (!result) return call.reject_error(lsp::language_server_error(result.error(), doc));
    call.resolve_text(write(*result));
}

// Unlike answer_lsp, the error is already in the form the call takes and is passed on unchanged.
template <class T>
void answer_edit(app::CommandCall& call, const EditResult<T>& result, std::string (*write)(const T&)) {
    if (!result) return call.reject_error(result.error());
    call.resolve_text(write(*result));
}

}  // namespace

// A returned list of files is work left for the asker; nullopt means that all is done. Only an
// edit of exactly one file that is open in the same store as `doc` is applied here.
Result<MaybeFiles> apply_edit_to_open_document(Context& ctx, lsp::LspManager& manager, DocId doc,
                                               std::vector<lsp::FileEdits> files,
                                               std::optional<std::uint32_t> listed) {
    if (files.empty()) return MaybeFiles{};
    // An edit over several files goes back whole, so that it is not applied in part here and in
    // part by the asker.
    if (files.size() != 1) return MaybeFiles{std::move(files)};
    auto store = ctx.stores.find_store_for_document(doc);
    if (!store)
        return std::unexpected(
            lsp::document_failure(lsp::doc_not_open_text(doc), lsp::DocumentFailure::not_found));
    const auto& file = files.front();
    // Looked up only in the store that holds `doc`; a file not open there is handed back.
    auto target = store->document_id_by_path(file.path);
    if (!target) return MaybeFiles{std::move(files)};
    // The listed version belongs to `doc`, so it says nothing about another target.
    if (*target == doc)
        if (auto checked = check_listed(manager, doc, listed); !checked)
            return std::unexpected(checked.error());
    // A version named by the edit itself is checked for whichever document is the target. If the
    // store knows no version, the edit goes on and the store decides.
    if (file.version) {
        auto version = store->document_version(*target);
        if (version && *version != *file.version) return std::unexpected(lsp::out_of_sync_failure(*target));
    }
    std::vector<text::LineEdit> edits;
    for (const auto& edit : file.edits)
        edits.push_back({edit.new_text, edit.range.start.line, edit.range.start.character,
                         edit.range.end.line, edit.range.end.character});
    // All edits go in with one call because their positions refer to the text before any of them;
    // applied one at a time, an early edit could shift the lines of a later one.
    auto applied = store->apply_line_edits(*target, edits);
    if (!applied) {
        // Only `not_found` keeps its meaning for the caller; other failures are folded into
        // `other`, with the message kept.
        const auto failure = applied.error().kind == IoErrorClass::not_found ? lsp::DocumentFailure::not_found
                                                                             : lsp::DocumentFailure::other;
        return std::unexpected(lsp::document_failure(applied.error().message, failure));
    }
    return MaybeFiles{};
}

Result<MaybeFiles> execute_code_action(Context& ctx, lsp::LspManager& manager, DocId doc, const json& action,
                                       const std::vector<lsp::FormAnswer>& answers,
                                       const std::optional<lsp::Indentation>& indent) {
    const auto listed = listed_version(action);
    // Comes before both the edit and the command, so an outdated action changes nothing and runs
    // nothing on the server.
    if (auto checked = check_listed(manager, doc, listed); !checked) return std::unexpected(checked.error());
    if (has_value(action, "edit")) {
        auto files = lsp::workspace_edit_from_lsp(action["edit"]);
        if (!files) return std::unexpected(lsp::protocol_failure(files.error().message(), 0));
        auto left = apply_edit_to_open_document(ctx, manager, doc, std::move(*files), listed);
        // Returns on a failure and also when the edit is handed back. The command below thus runs
        // only if the edit was applied here, was empty or did not exist.
        if (!left || *left) return left;
    }
    if (!action.is_object() || !action.contains("command")) return MaybeFiles{};
    auto command = lsp::read_command(action["command"]);
    // A `command` member that cannot be read as one is treated like a missing one: nothing is left
    // to do.
    if (!command) return MaybeFiles{};
    auto collected =
        lsp::execute_command(manager, doc, *command, lsp::action_server(action), answers, indent);
    if (!collected) return std::unexpected(std::move(collected).error());
    // The command's outcome is gathered first and then turned into file edits, which take the same
    // way as the action's own edit.
    auto files = lsp::file_edits_of(*collected);
    if (!files) return std::unexpected(std::move(files).error());
    return apply_edit_to_open_document(ctx, manager, doc, std::move(*files), listed);
}

// ---- the code-action and command commands ----

void lsp_code_actions(app::CommandCall call, Context& ctx) {
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto range = TRY_ARG(call, required<lsp::Range>("range"));
    auto only = TRY_ARG(call, optional<std::vector<std::string>>("only"));
    auto indent = TRY_ARG(call, optional<lsp::Indentation>("indent"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(lsp::servers_not_started());
    // Answers just the `actions` member, while lsp_code_action_query writes the whole list. A
    // missing `only` is passed as an empty list.
    answer_lsp(
        call,
        lsp::query_code_actions(*manager, doc, range, only.value_or(std::vector<std::string>{}), indent), doc,
        [](const lsp::CodeActionList& list) { return app::to_wire(to_json(list)["actions"]); });
}

void lsp_code_action_query(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto range = TRY_ARG(call, required<lsp::Range>("range"));
    auto only = TRY_ARG(call, optional<std::vector<std::string>>("only"));
    auto indent = TRY_ARG(call, optional<lsp::Indentation>("indent"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(lsp::servers_not_started());
    // The query runs inside the ticket made for the asker's `request` number. The lambda borrows
    // the local arguments, which stay alive because its result is needed before this function goes
    // on.
    auto result = lsp::with_request_ticket<lsp::CodeActionList>(request, [&] {
        return lsp::query_code_actions(*manager, doc, range, only.value_or(std::vector<std::string>{}),
                                       indent);
    });
    answer_lsp(call, result, doc,
               [](const lsp::CodeActionList& list) { return app::to_wire(to_json(list)); });
}

void lsp_resolve_code_action(app::CommandCall call, Context& ctx) {
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto action = TRY_ARG(call, required<json>("action"));
    auto indent = TRY_ARG(call, optional<lsp::Indentation>("indent"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(lsp::servers_not_started());
    answer_lsp(call, lsp::resolve_code_action(*manager, doc, std::move(action), indent), doc, lsp::json_text);
}

void lsp_apply_code_action(app::CommandCall call, Context& ctx) {
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto action = TRY_ARG(call, required<json>("action"));
    auto indent = TRY_ARG(call, optional<lsp::Indentation>("indent"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(lsp::servers_not_started());
    auto result = [&]() -> Result<MaybeFiles> {
        // Only an action with neither part is resolved. One with `"edit": null` and no command is
        // sent to the server, while one that has a command runs as it is.
        if (!has_value(action, "edit") && !has_value(action, "command")) {
            auto resolved = lsp::resolve_code_action(*manager, doc, std::move(action), indent);
            if (!resolved) return std::unexpected(std::move(resolved).error());
            // The resolved action takes the listed one's place, so its version, edit and command
            // are what gets read next.
            action = std::move(*resolved);
        }
        // No form answers can be given by this route; lsp_execute_code_action accepts them.
        return execute_code_action(ctx, *manager, doc, action, {}, indent);
    }();
    answer_lsp(call, result, doc, maybe_edit_json);
}

void lsp_execute_code_action(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto action = TRY_ARG(call, required<json>("action"));
    auto answers = TRY_ARG(call, optional<std::vector<lsp::FormAnswer>>("answers"));
    auto indent = TRY_ARG(call, optional<lsp::Indentation>("indent"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(lsp::servers_not_started());
    auto result = lsp::with_request_ticket<MaybeFiles>(request, [&] {
        // Nothing is resolved here: an action that carries neither edit nor command passes the
        // version check and is answered with `null`.
        return execute_code_action(ctx, *manager, doc, action,
                                   answers.value_or(std::vector<lsp::FormAnswer>{}), indent);
    });
    answer_lsp(call, result, doc, maybe_edit_json);
}

void lsp_execute_command(app::CommandCall call, Context& ctx) {
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto command = TRY_ARG(call, required<lsp::Command>("command"));
    auto indent = TRY_ARG(call, optional<lsp::Indentation>("indent"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(lsp::servers_not_started());
    auto result = [&]() -> Result<MaybeFiles> {
        // A bare command comes with no action to name its server, so none is given, and there are
        // no form answers.
        auto collected = lsp::execute_command(*manager, doc, command, std::nullopt, {}, indent);
        if (!collected) return std::unexpected(std::move(collected).error());
        auto files = lsp::file_edits_of(*collected);
        if (!files) return std::unexpected(std::move(files).error());
        // An empty list becomes nullopt, so the asker sees `null` instead of an edit without
        // files. Other edits go back unapplied, even for a single open document, unlike those of a
        // code action.
        if (files->empty()) return MaybeFiles{};
        return MaybeFiles{std::move(*files)};
    }();
    answer_lsp(call, result, doc, maybe_edit_json);
}

void lsp_resolve_command(app::CommandCall call, Context& ctx) {
    auto request = TRY_ARG(call, optional<std::uint32_t>("request"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto server = TRY_ARG(call, required<std::uint32_t>("server"));
    auto command = TRY_ARG(call, required<lsp::Command>("command"));
    auto answers = TRY_ARG(call, optional<std::vector<lsp::FormAnswer>>("answers"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(lsp::servers_not_started());
    auto result = lsp::with_request_ticket<std::optional<lsp::CommandForm>>(request, [&] {
        // Answers given so far are passed along, or an empty list for none.
        return lsp::resolve_command_form(*manager, doc, server, command,
                                         answers.value_or(std::vector<lsp::FormAnswer>{}));
    });
    answer_lsp(call, result, doc, [](const std::optional<lsp::CommandForm>& form) -> std::string {
        // A success without a form is `null`, which is distinct from a rejected call.
        return form ? app::to_wire(to_json(*form)) : "null";
    });
}

// ---- workspace edits ----

void prepare_workspace_edit(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto edit = TRY_ARG(call, required<WorkspaceEdit>("edit"));
    // Gives back a preview for this edit; applying is a separate command.
    answer_edit(call, ctx.edits.prepare(environment(ctx), thread_id, edit), &edit_preview_json);
}

void apply_workspace_edit(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto edit = TRY_ARG(call, required<WorkspaceEdit>("edit"));
    auto prepared = TRY_ARG(call, optional<std::uint32_t>("prepared"));
    auto name = TRY_ARG(call, optional<std::string>("name"));
    // The edit is sent in full even when `prepared` names an earlier preparation. The name goes
    // through edit_name, so a missing or blank one is replaced and a long one shortened.
    answer_edit(call, ctx.edits.apply(environment(ctx), thread_id, edit, prepared, edit_name(name)),
                &edit_outcome_json);
}

void undo_workspace_edit(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    // The edit is named by thread and id together, and the stores and roots come from the current
    // context, not from the time it was applied.
    answer_edit(call, ctx.edits.undo(environment(ctx), thread_id, id), &edit_outcome_json);
}

void redo_workspace_edit(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto id = TRY_ARG(call, required<std::uint32_t>("id"));
    // Takes the same id and gives the same kind of outcome as undo.
    answer_edit(call, ctx.edits.redo(environment(ctx), thread_id, id), &edit_outcome_json);
}

void workspace_edit_recoveries(app::CommandCall call, Context& ctx) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& one : ctx.edits.take_recoveries()) {
        nlohmann::ordered_json entry;
        // Anything other than the three named outcomes is reported as `stuck`.
        entry["outcome"] = one.outcome == IntentOutcome::finished    ? "finished"
                           : one.outcome == IntentOutcome::undone    ? "undone"
                           : one.outcome == IntentOutcome::untouched ? "untouched"
                                                                     : "stuck";
        entry["message"] = one.message();
        entry["files"] = nlohmann::ordered_json::array();
        // File names can hold bytes that are not UTF-8, which JSON text cannot carry, so they are
        // repaired for display.
        for (const auto& file : one.files) entry["files"].push_back(app::to_valid_utf8(file.native()));
        entry["changed"] = one.changed;
        out.push_back(std::move(entry));
    }
    // With nothing to report, the answer is an empty list.
    call.resolve_text(app::to_wire(out));
}

}  // namespace tarnwick::editor::edits
