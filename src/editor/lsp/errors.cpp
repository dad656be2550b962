/*
 * Sorts failures into the editor's error kinds and attaches the document, path or server
 * concerned. Most are built complete by make in one step. A refusal by the document layer takes
 * two: document_failure wraps it without a subject, and language_server_error or its text variant
 * later rebuilds it with the one its command knows.
 */
#include "editor/lsp/errors.h"

#include <memory>
#include <variant>

#include "core/editor_error.h"

namespace tarnwick::editor::lsp {

namespace {

// The callback sets the subject members before the error is moved into the application error, so
// they have to be filled here and not on the result.
AppError make(EditorErrorKind kind, std::string message, auto&& fill) {
    EditorError error{.kind = kind, .message = std::move(message)};
    fill(error);
    return errors::editor_failure(std::move(error));
}

constexpr auto nothing = [](EditorError&) {};

}  // namespace

std::string doc_id_text(DocId id) { return "DocId#" + std::to_string(id); }
std::string doc_not_open_text(DocId id) { return doc_id_text(id) + " is not open"; }

AppError thread_failure(bool not_found, std::string message, std::string subject) {
    return make(not_found ? EditorErrorKind::editor_not_found : EditorErrorKind::editor_io,
                std::move(message), [&](EditorError& x) { x.path = std::move(subject); });
}

AppError server_answer_failure(const AppError& answer, std::uint32_t server) {
    using enum EditorErrorKind;
    const auto message = answer.message();
    const std::int64_t code = rpc_code(answer);
    // One code covers a time-out, a closed connection and a real cancellation, so the message
    // decides. Both text checks must come before the general test of the code below, which would
    // report them all as cancelled.
    if (code == kRequestCancelled && message.ends_with(" timed out"))
        return make(editor_timed_out, message, nothing);
    if (code == kRequestCancelled && message == kConnectionClosed)
        return make(editor_unavailable, message, [&](EditorError& x) { x.server = server; });
    if (code == -32802 || code == -32801 || code == kRequestCancelled)
        return make(editor_cancelled, message, nothing);
    // Any other code is a protocol failure that names the server.
    return make(editor_protocol, message, [&](EditorError& x) { x.server = server; });
}

AppError protocol_failure(std::string text, std::uint32_t server) {
    return make(EditorErrorKind::editor_protocol, std::move(text),
                [&](EditorError& x) { x.server = server; });
}

AppError document_failure(std::string text, DocumentFailure failure) {
    using enum EditorErrorKind;
    const EditorErrorKind kind = failure == DocumentFailure::not_found   ? editor_not_found
                                 : failure == DocumentFailure::read_only ? editor_read_only
                                                                         : editor_io;
    // Wrapped differently from make's errors: language_server_error_text recognises this kind and
    // adds the subject.
    return errors::document_refused(EditorError{.kind = kind, .message = std::move(text)});
}

AppError server_unavailable(std::string text, std::uint32_t server) {
    return make(EditorErrorKind::editor_unavailable, std::move(text),
                [&](EditorError& x) { x.server = server; });
}

AppError out_of_sync_failure(DocId doc) {
    return make(EditorErrorKind::editor_out_of_sync,
                doc_id_text(doc) + " changed while the answer was computed; ask again",
                [&](EditorError& x) { x.doc = doc; });
}

AppError cancelled_failure() {
    return make(EditorErrorKind::editor_cancelled, "the request was cancelled", nothing);
}

AppError language_server_error(const AppError& failure, DocId doc) {
    return language_server_error_text(failure, doc_id_text(doc), doc);
}

AppError language_server_error_text(const AppError& failure, const std::string& context,
                                    std::optional<DocId> doc) {
    using enum EditorErrorKind;
    if (failure.kind() != ErrorKind::document_refused) return failure;
    // Relies on the check above: only for a document refusal is the first field taken to be the
    // editor's error, and std::get throws if it holds another type.
    const auto& refusal = *std::get<std::shared_ptr<const EditorError>>(failure.fields().front());
    if (refusal.kind == editor_not_found)
        return make(editor_not_found, refusal.message, [&](EditorError& x) { x.path = context; });
    // Without a document a read-only refusal falls through to the input/output failure, with the
    // context as its path. For document 7 it stays read-only and carries the id.
    if (refusal.kind == editor_read_only && doc)
        return make(editor_read_only, refusal.message, [&](EditorError& x) { x.doc = *doc; });
    return make(editor_io, refusal.message, [&](EditorError& x) { x.path = context; });
}

}  // namespace tarnwick::editor::lsp
