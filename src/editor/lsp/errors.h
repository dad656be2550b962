// A failure of the language-server client as the page receives it: one of the editor's errors,
// with its message and, for some kinds, the document or server it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/error.h"
#include "editor/lsp/jsonrpc.h"
#include "editor/lsp/server.h"

namespace tarnwick::editor::lsp {

// The document layer refused: its class of failure.
enum class DocumentFailure : std::uint8_t { not_found, read_only, other };

struct ClientDocumentError {
    std::string text;
    DocumentFailure failure = DocumentFailure::other;
};
struct ClientUnavailable {
    std::string text;
    std::uint32_t server = 0;
};
// The server's error answer, or the transport's own time-out, cancellation or closed connection.
struct ClientResponseError {
    RpcError error;
    std::uint32_t server = 0;
};
struct ClientProtocolError {
    std::string text;
    std::uint32_t server = 0;
};
// The document changed while the answer was computed.
struct ClientOutOfSync {
    DocId doc = 0;
};
struct ClientCancelled {};

using LspClientError = std::variant<ClientDocumentError, ClientUnavailable, ClientResponseError,
                                    ClientProtocolError, ClientOutOfSync, ClientCancelled>;

// "DocId#7".
std::string doc_id_text(DocId id);
// "DocId#7 is not open".
std::string doc_not_open_text(DocId id);

// The failure of a command about document `doc` as the editor's application error.
AppError language_server_error(const LspClientError& failure, DocId doc);
// The same for any subject: `context` names it in a document failure (a thread's commands give
// their thread id); a refused write becomes read-only only with a document.
AppError language_server_error_text(const LspClientError& failure, const std::string& context,
                                    std::optional<DocId> doc);

}  // namespace tarnwick::editor::lsp
