// A failure of the language-server client as the page receives it: one of the editor's errors,
// with its message and, for some kinds, the document or server it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "editor/lsp/jsonrpc.h"
#include "editor/lsp/server.h"

namespace tarnwick::editor::lsp {

// The document layer refused: its class of failure.
enum class DocumentFailure : std::uint8_t { not_found, read_only, other };

// A refusal of the document layer with its text. The subject it names (the document or thread of
// the command) is known only to the command that answers it: language_server_error fills it in.
AppError document_failure(std::string text, DocumentFailure failure);
// No server of the subject can answer, `server` the one that would (0: none).
AppError server_unavailable(std::string text, std::uint32_t server);
// Document `doc` changed while the answer was computed.
AppError out_of_sync_failure(DocId doc);
// The request's number was cancelled.
AppError cancelled_failure();

// The server's error answer (rpc_error's), or the transport's own time-out, cancellation or closed
// connection, as the editor's failure: timed out, unavailable, cancelled, or a protocol failure of
// `server`.
AppError server_answer_failure(const AppError& answer, std::uint32_t server);
// What `server` answered that the client cannot use, as the editor's protocol failure.
AppError protocol_failure(std::string text, std::uint32_t server);

// "DocId#7".
std::string doc_id_text(DocId id);
// "DocId#7 is not open".
std::string doc_not_open_text(DocId id);

// A thread's failure as the editor's: not found or an input/output failure, `subject` its path
// member (the thread it names).
AppError thread_failure(bool not_found, std::string message, std::string subject);

// The failure of a command about document `doc` as the editor's application error.
AppError language_server_error(const AppError& failure, DocId doc);
// The same for any subject: `context` names it in a document failure (a thread's commands give
// their thread id); a refused write becomes read-only only with a document. Every other failure is
// already worded as the editor's and is handed on as it is.
AppError language_server_error_text(const AppError& failure, const std::string& context,
                                    std::optional<DocId> doc);

}  // namespace tarnwick::editor::lsp
