/*
 * Decides whether a formatting request may go ahead and, if so, takes the copy of the text it
 * works on. The request's root is checked against the thread's roots first, then the document is
 * looked up in the thread's own store, then its place, access and size are examined. A refusal
 * comes back as a failure, while a read-only or large document comes back as a successful but
 * skipped result, so callers must look at both layers.
 */
#include "editor/format/prepare.h"

#include <algorithm>

namespace tarnwick::editor::format {

// Canonicalising needs the path to exist; for one that does not, the error code is set and only
// the dots and doubled separators are cleaned, without following symbolic links.
fs::path normalized_path(const fs::path& path) {
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

bool starts_with_components(const fs::path& path, const fs::path& root) {
    // Whole components are compared, so /work/app2 is not under /work/app although the text begins
    // the same. A path equal to the root counts as under it. The size test must come first, since
    // std::equal reads as many items of p as r has.
    const auto p = lsp::path_components(path), r = lsp::path_components(root);
    return r.size() <= p.size() && std::equal(r.begin(), r.end(), p.begin());
}

bool path_under_root(const fs::path& path, const fs::path& root) {
    return starts_with_components(path, root) ||
           starts_with_components(normalized_path(path), normalized_path(root));
}

FormatFailure store_failure(const EditorIoError& error) {
    switch (error.kind) {
        case IoErrorClass::other:
        case IoErrorClass::internal:
            return {FailureKind::io, error.message, {}, 0};
        case IoErrorClass::root_foreign:
            return {FailureKind::outside_root, error.message, {}, 0};
        default:
            return {FailureKind::not_found, error.message, {}, 0};
    }
}

FormatOutcome<std::shared_ptr<documents::DocumentStore>> find_document_store(
    documents::DocumentStores& stores, std::string_view thread_id, DocId doc) {
    // Only the thread's own store can succeed. The search through the other stores merely picks
    // the message: both failures end as not_found through the default case of store_failure.
    if (auto own = stores.existing_store(thread_id); own && own->document_is_open(doc)) return own;
    if (stores.find_store_for_document(doc))
        return std::unexpected(store_failure(
            {"DocId#" + std::to_string(doc) + " is not a document of thread '" + std::string(thread_id) + "'",
             IoErrorClass::doc_foreign}));
    return std::unexpected(
        store_failure({"document " + std::to_string(doc) + " is not open", IoErrorClass::not_found}));
}

FormatOutcome<Prepared> prepare_format_document(const FormatDocuments& documents,
                                                const FormatRequest& request) {
    const auto roots =
        documents.thread_roots ? documents.thread_roots(request.thread_id) : std::vector<fs::path>{};
    const bool in_roots =
        std::ranges::any_of(roots, [&](const fs::path& root) { return path_under_root(request.root, root); });
    if (!in_roots)
        return std::unexpected(
            FormatFailure{FailureKind::outside_root,
                          request.root.string() + " is not a root of thread '" + request.thread_id + "'",
                          {},
                          0});
    auto store = find_document_store(documents.stores, request.thread_id, request.doc);
    if (!store) return std::unexpected(store.error());
    auto view = (*store)->document_view(request.doc);
    if (!view) return std::unexpected(store_failure(view.error()));
    const bool is_virtual = view->uri.has_value();
    if (!is_virtual && !path_under_root(view->path, request.root))
        return std::unexpected(FormatFailure{
            FailureKind::outside_root, view->path + " is not under " + request.root.string(), {}, 0});
    if (is_virtual || view->read_only) return skipped_result(FormatSkip::read_only, view->version);
    if (view->large) return skipped_result(FormatSkip::large, view->version);
    auto buffer = text::TextBuffer::from_text(view->text);
    // Taken before the return, because the buffer is moved into the snapshot there.
    const auto length = buffer.rope().size().utf16;
    return FormatSnapshot{std::move(*view), std::move(buffer), length};
}

}  // namespace tarnwick::editor::format
