/*
 * Turns an I/O failure and the request's context into the editor error for the page: message, path
 * and document are copied first, then the failure's class picks the kind, with editor_io standing
 * wherever no closer kind applies.
 */
#include "editor/documents/errors.h"

#include <sys/stat.h>

#include "core/editor_error.h"
#include "encodings/encoding.h"

namespace tarnwick::editor::documents {

AppError editor_error_from_kind(const EditorIoError& failure, const RequestContext& context) {
    using enum EditorErrorKind;
    EditorError error;
    error.message = failure.message;
    error.path = context.path;
    error.kind = editor_io;
    const bool known = context.document.has_value();
    if (known) {
        error.doc = context.document->first;
        error.version = context.document->second;
    }
    switch (failure.kind) {
        case IoErrorClass::not_found:
        case IoErrorClass::doc_foreign:
            error.kind = editor_not_found;
            break;
        case IoErrorClass::already_exists:
            error.kind = editor_exists;
            break;
        case IoErrorClass::permission_denied:
            // Only a known document is reported as read-only; a refusal on a bare path stays
            // editor_io. The out_of_sync and conflict cases depend on the document in the same
            // way.
            if (known) error.kind = editor_read_only;
            break;
        case IoErrorClass::out_of_sync:
            if (known) error.kind = editor_out_of_sync;
            break;
        case IoErrorClass::path_outside_root:
            error.kind = editor_outside_roots;
            break;
        case IoErrorClass::root_foreign:
            error.kind = editor_root_foreign;
            // A request without a root reports an empty one here.
            error.root = context.root.value_or("");
            error.thread_id = context.thread;
            break;
        case IoErrorClass::too_large: {
            error.kind = editor_too_large;
            // What the file measures now, not what was refused.
            struct stat st {};
            // With no file in the context, or when stat fails, the size is left unset and the
            // limit is still reported.
            if (context.file && ::stat(context.file->c_str(), &st) == 0)
                error.size = static_cast<std::uint64_t>(st.st_size);
            error.limit = encodings::kOpenLimitBytes;
            break;
        }
        case IoErrorClass::conflict:
            if (known) error.kind = editor_conflict;
            break;
        default:
            break;
    }
    return errors::editor_failure(std::move(error));
}

}  // namespace tarnwick::editor::documents
