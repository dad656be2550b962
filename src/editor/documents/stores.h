// Every thread's document store, created on first use, with the listeners and the event sink they
// all share. A document id names one document in all of them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "editor/documents/store.h"
#include "syntax/state.h"

namespace tarnwick::editor::documents {

class DocumentStores {
public:
    // With a language state of its own and no root file types.
    DocumentStores();
    explicit DocumentStores(std::shared_ptr<const LanguageService> languages);
    DocumentStores(const DocumentStores&) = delete;
    DocumentStores& operator=(const DocumentStores&) = delete;

    std::shared_ptr<DocumentStore> store_for_thread(std::string_view thread_id);
    // None when the thread has not used the editor yet.
    std::shared_ptr<DocumentStore> existing_store(std::string_view thread_id) const;
    std::shared_ptr<DocumentStore> find_store_for_document(DocId id) const;

    // Every store follows the file manager's moves; never fails.
    void follow_renames_everywhere(const std::vector<PathRename>& renames);

    // For the stores there are and those to come.
    void set_event_sink(EventSink sink);
    void add_listener(std::shared_ptr<DocumentListener> listener);

    // The parsed trees and the highlighters of every store's documents; the stores' edits reach
    // the trees through a listener of their own.
    syntax::SyntaxState& syntax() { return *syntax_; }

private:
    const std::shared_ptr<const LanguageService> languages_;
    // The .editorconfig files seen by any thread's documents.
    const std::shared_ptr<filedefaults::EditorConfigCache> editorconfig_;
    const std::shared_ptr<syntax::SyntaxState> syntax_;
    // Listeners first, then the stores, whenever both are taken.
    mutable std::mutex hooks_lock_;
    EventSink sink_;
    std::vector<std::shared_ptr<DocumentListener>> listeners_;
    mutable std::mutex stores_lock_;
    std::map<std::string, std::shared_ptr<DocumentStore>, std::less<>> stores_;
};

}  // namespace tarnwick::editor::documents
