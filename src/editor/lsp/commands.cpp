/*
 * Turns each call from the windows into one request to the language-server manager: arguments are
 * read first, then the manager is looked up, and its result or refusal becomes the answer.
 * Commands aimed at a single server share one helper that finds it by id and answers for them. The
 * rename command first proves that its root belongs to the thread and that both paths stay below
 * it.
 */
#include "editor/lsp/commands.h"

#include "core/editor_error.h"
#include "core/error.h"
#include "core/path_text.h"
#include "core/utf8.h"
#include "editor/lsp/errors.h"

namespace tarnwick::editor::lsp {

namespace {

// The path goes into the error's own field besides the message, so a receiver need not parse the
// text.
AppError editor_error(EditorErrorKind kind, std::string message, std::string path) {
    EditorError error{.kind = kind, .message = std::move(message)};
    error.path = std::move(path);
    return errors::editor_failure(std::move(error));
}

// The `server` of a call and what to do with it, once the manager has it; else the refusal.
void with_server(app::CommandCall& call, Context& ctx,
                 const std::function<void(LspManager&, const std::shared_ptr<LanguageServer>&)>& body) {
    auto id = TRY_ARG(call, required<std::uint32_t>("server"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto server = manager->server_by_id(id);
    if (!server)
        return call.reject_error(
            thread_failure(true, "there is no language server " + server_id_text(id), server_id_text(id)));
    // The body runs before the answer and must not answer the call itself: success is reported
    // here once it returns, with no value.
    body(*manager, server);
    call.answer(Result<void>());
}

}  // namespace

AppError servers_not_started() {
    return errors::not_implemented("the language servers have not been started");
}

Result<fs::path> join_in_root(const fs::path& root, std::string_view path) {
    const fs::path given(path);
    fs::path joined = root;
    // An absolute part appended with /= would replace the root instead of extending it, so a path
    // with a root is refused before the loop joins anything.
    bool refused = given.has_root_path();
    for (const auto& part : given) {
        // Refused wherever it stands, even in "src/../a.cpp", which would end up below the root
        // again.
        if (part == "..") refused = true;
        if (refused) break;
        // A trailing slash, as in "src/", yields an empty last part; skipping it keeps the joined
        // path without one.
        if (part == "." || part.empty()) continue;
        joined /= part;
    }
    if (refused)
        return std::unexpected(editor_error(
            EditorErrorKind::editor_outside_roots,
            std::string(path) + " leaves the root " + app::to_valid_utf8(root.native()), std::string(path)));
    return joined;
}

void lsp_servers(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto list = manager->servers_of_thread(thread_id);
    if (!list) return call.reject_error(std::move(list).error());
    call.answer(Result<nlohmann::ordered_json>(std::move(*list)));
}

void lsp_restart(app::CommandCall call, Context& ctx) {
    with_server(call, ctx, [](LspManager& manager, const std::shared_ptr<LanguageServer>& server) {
        LanguageServerConfig definition;
        {
            // The definition is copied under the server's lock and the lock released before the
            // manager is called, so the restart does not run with this mutex held.
            std::lock_guard lock(server->mutex);
            definition = server->definition;
        }
        manager.restart_server(server, std::move(definition));
    });
}

void lsp_resend(app::CommandCall call, Context& ctx) {
    with_server(call, ctx, [](LspManager& manager, const std::shared_ptr<LanguageServer>& server) {
        manager.resend_open_documents(server);
    });
}

// Meant to be called while the file still has its old name, since the kind of `from` is read from
// the disk. The answer is the edit the manager returns, or null when there is none.
void lsp_will_rename_files(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root_text = TRY_ARG(call, required<std::string>("root"));
    auto from_text = TRY_ARG(call, required<std::string>("from"));
    auto to_text = TRY_ARG(call, required<std::string>("to"));
    // Names that are not UTF-8 come as the text the tree listed them by.
    const fs::path root(app::path_from_text(root_text));
    // Without a provider the thread has no roots, so any root is refused as foreign.
    const auto roots = ctx.thread_roots ? ctx.thread_roots(thread_id) : std::vector<fs::path>{};
    // Compared part by part rather than as raw text, and only for equality: a folder inside a root
    // is not itself accepted as one.
    const bool known = std::ranges::any_of(
        roots, [&](const fs::path& r) { return path_components(r) == path_components(root); });
    if (!known) {
        EditorError error{.kind = EditorErrorKind::editor_root_foreign,
                          .message = root_text + " is not a root of thread '" + thread_id + "'"};
        error.root = root_text;
        error.thread_id = thread_id;
        return call.reject_error(errors::editor_failure(std::move(error)));
    }
    auto from = join_in_root(root, app::path_from_text(from_text));
    if (!from) return call.reject_error(from.error());
    auto to = join_in_root(root, app::path_from_text(to_text));
    if (!to) return call.reject_error(to.error());
    std::error_code ec;
    // The error code keeps a missing or unreadable path from throwing; it then counts as a file.
    const bool folder = fs::is_directory(*from, ec);
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto edit = manager->will_rename_files(thread_id, root, *from, *to, folder);
    call.answer(Result<nlohmann::json>(edit ? std::move(*edit) : nlohmann::json(nullptr)));
}

void lsp_diagnostics(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto doc = TRY_ARG(call, required<std::uint32_t>("doc"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    auto list = manager->document_diagnostics(thread_id, doc);
    if (!list) return call.reject_error(std::move(list).error());
    // Made an array from the start, so a document without diagnostics answers [] and not null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& d : *list) out.push_back(diagnostic_json(d));
    call.answer(Result<nlohmann::ordered_json>(std::move(out)));
}

void lsp_resend_diagnostics(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    if (auto sent = manager->resend_diagnostics(thread_id); !sent)
        return call.reject_error(std::move(sent).error());
    call.answer(Result<void>());
}

void lsp_refresh(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto docs = TRY_ARG(call, required<std::vector<std::uint32_t>>("docs"));
    auto* manager = ctx.lsp.manager();
    if (!manager) return call.reject_error(servers_not_started());
    // The answer carries no diagnostics, only whether the manager accepted the request;
    // lsp_diagnostics is the call that returns a list.
    if (auto pulled = manager->pull_diagnostics_now(thread_id, docs); !pulled)
        return call.reject_error(std::move(pulled).error());
    call.answer(Result<void>());
}

}  // namespace tarnwick::editor::lsp
