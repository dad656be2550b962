// The page's document commands: open a thread's file, edit it by versions, save, compare with the
// disk, settle a conflict, change its line ending or encoding, and close it. Each body runs on a
// worker from start to end; failures carry the request's or the document's context.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string_view>

#include "code_languages/state.h"
#include "core/command_call.h"
#include "core/command_index.h"
#include "editor/documents/stores.h"

namespace tarnwick::editor::documents {

// A document's text as a language server gave it.
struct ServerText {
    std::string text;
    std::string language;
};

struct Context {
    DocumentStores& stores;
    // The file a thread names: `root` one of its roots (or inside one), `path` relative to it, the
    // result inside the root once links are resolved (bound by the assembly).
    std::function<Result<std::filesystem::path>(std::string_view thread_id, std::string_view root,
                                                std::string_view path)>
        confine;
    languages::LanguageState& languages;
    // Runs before an explicit save, on the save's own thread (the formatter, when the settings ask).
    std::function<void(DocId)> before_explicit_save = {};
    // For doc_open_virtual (bound by the assembly): a thread's roots; the files (or folders) its
    // language servers pointed to, the only places outside the roots a file URI may open; and the
    // text a server of the thread gives for a URI of its own, none when none does or none runs.
    std::function<std::vector<std::filesystem::path>(const std::string& thread)> thread_roots = {};
    std::function<std::vector<std::filesystem::path>(const std::string& thread)> library_roots = {};
    std::function<std::optional<ServerText>(const std::string& thread, const std::string& uri)>
        server_document = {};
};

void doc_open(app::CommandCall call, Context& ctx);
// {threadId, uri}: a file outside the thread's roots (in a library of its servers) or a document only
// its servers have, opened read-only under the URI.
void doc_open_virtual(app::CommandCall call, Context& ctx);
void doc_ui_mode(app::CommandCall call, Context& ctx);
void doc_snapshot(app::CommandCall call, Context& ctx);
void doc_edit(app::CommandCall call, Context& ctx);
void doc_save(app::CommandCall call, Context& ctx);
void doc_save_all(app::CommandCall call, Context& ctx);
void doc_resolve_conflict(app::CommandCall call, Context& ctx);
void doc_set_line_ending(app::CommandCall call, Context& ctx);
void doc_set_encoding(app::CommandCall call, Context& ctx);
void doc_sync_from_disk(app::CommandCall call, Context& ctx);
void doc_close(app::CommandCall call, Context& ctx);
// The language now attached to an open document, looked up again (a change is told as doc_language).
void doc_language(app::CommandCall call, Context& ctx);
// Every language the editor knows, embedded ones first.
void editor_languages(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"doc_open", app::CommandMode::asynchronous, &doc_open},
    {"doc_open_virtual", app::CommandMode::asynchronous, &doc_open_virtual},
    {"doc_ui_mode", app::CommandMode::asynchronous, &doc_ui_mode},
    {"doc_snapshot", app::CommandMode::asynchronous, &doc_snapshot},
    {"doc_edit", app::CommandMode::asynchronous, &doc_edit},
    {"doc_save", app::CommandMode::asynchronous, &doc_save},
    {"doc_save_all", app::CommandMode::asynchronous, &doc_save_all},
    {"doc_resolve_conflict", app::CommandMode::asynchronous, &doc_resolve_conflict},
    {"doc_set_line_ending", app::CommandMode::asynchronous, &doc_set_line_ending},
    {"doc_set_encoding", app::CommandMode::asynchronous, &doc_set_encoding},
    {"doc_sync_from_disk", app::CommandMode::asynchronous, &doc_sync_from_disk},
    {"doc_close", app::CommandMode::asynchronous, &doc_close},
    {"doc_language", app::CommandMode::asynchronous, &doc_language},
    {"editor_languages", app::CommandMode::asynchronous, &editor_languages},
});

}  // namespace tarnwick::editor::documents

namespace tarnwick::app {

// {from, to, insert} or [from, to, insert].
template <>
struct ArgDecoder<editor::text::TextChange> {
    static Result<editor::text::TextChange> decode(const nlohmann::json& value, std::string_view label);
};
// "explicit" or "auto", also as an object whose one key is the text.
template <>
struct ArgDecoder<editor::documents::SaveReason> {
    static Result<editor::documents::SaveReason> decode(const nlohmann::json& value, std::string_view label);
};
template <>
struct ArgDecoder<editor::documents::ConflictChoice> {
    static Result<editor::documents::ConflictChoice> decode(const nlohmann::json& value,
                                                            std::string_view label);
};
template <>
struct ArgDecoder<editor::text::LineEnding> {
    static Result<editor::text::LineEnding> decode(const nlohmann::json& value, std::string_view label);
};

}  // namespace tarnwick::app
