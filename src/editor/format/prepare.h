// The checks both ways of formatting make before anything runs: the root is the thread's, the
// document is open in the thread and lies under the root, it may be changed and is not too large;
// then a private copy of its text to format.
#pragma once

#include <variant>

#include "editor/documents/stores.h"
#include "editor/format/records.h"
#include "editor/lsp/scope.h"

namespace tarnwick::editor::format {

// What preparation reads: the stores and the thread's roots.
struct FormatDocuments {
    documents::DocumentStores& stores;
    lsp::ThreadRootsProvider thread_roots;
};

struct FormatSnapshot {
    documents::DocumentView view;
    text::TextBuffer buffer;
    std::uint64_t utf16_length = 0;
};

using Prepared = std::variant<FormatSnapshot, FormatResult>;

// The canonical path, else the lexically cleaned one.
fs::path normalized_path(const fs::path& path);
// Whether `path` starts with `root` component by component, as given.
bool starts_with_components(const fs::path& path, const fs::path& root);
// Whether `path` starts with `root` component by component, as given or once both are normalised.
bool path_under_root(const fs::path& path, const fs::path& root);

// The store of the thread that holds the document; the failure says why there is none.
FormatOutcome<std::shared_ptr<documents::DocumentStore>> find_document_store(
    documents::DocumentStores& stores, std::string_view thread_id, DocId doc);
// A store's failure as a formatting failure.
FormatFailure store_failure(const EditorIoError& error);

// The snapshot to format, or the skipped result.
FormatOutcome<Prepared> prepare_format_document(const FormatDocuments& documents,
                                                const FormatRequest& request);

}  // namespace tarnwick::editor::format
