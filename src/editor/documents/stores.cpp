#include "editor/documents/stores.h"

#include "editor/documents/language_lookup.h"

namespace tarnwick::editor::documents {

DocumentStores::DocumentStores()
    : DocumentStores(std::make_shared<RegistryLanguages>(languages::create_language_state()),
                     std::make_shared<FileDefaults>()) {}

DocumentStores::DocumentStores(std::shared_ptr<const LanguageService> languages,
                               std::shared_ptr<const FileDefaults> defaults)
    : languages_(std::move(languages)), defaults_(std::move(defaults)) {}

std::shared_ptr<DocumentStore> DocumentStores::store_for_thread(std::string_view thread_id) {
    std::lock_guard hooks(hooks_lock_);
    std::lock_guard guard(stores_lock_);
    auto it = stores_.find(thread_id);
    if (it != stores_.end()) return it->second;
    auto store = std::make_shared<DocumentStore>(std::string(thread_id), languages_, defaults_);
    store->set_event_sink(sink_);
    for (const auto& listener : listeners_) store->add_listener(listener);
    stores_.emplace(std::string(thread_id), store);
    return store;
}

std::shared_ptr<DocumentStore> DocumentStores::existing_store(std::string_view thread_id) const {
    std::lock_guard guard(stores_lock_);
    auto it = stores_.find(thread_id);
    return it == stores_.end() ? nullptr : it->second;
}

std::shared_ptr<DocumentStore> DocumentStores::find_store_for_document(DocId id) const {
    std::vector<std::shared_ptr<DocumentStore>> all;
    {
        std::lock_guard guard(stores_lock_);
        for (const auto& [thread, store] : stores_) all.push_back(store);
    }
    for (const auto& store : all)
        if (store->document_is_open(id)) return store;
    return nullptr;
}

void DocumentStores::follow_renames_everywhere(const std::vector<PathRename>& renames) {
    std::vector<std::shared_ptr<DocumentStore>> all;
    {
        std::lock_guard guard(stores_lock_);
        for (const auto& [thread, store] : stores_) all.push_back(store);
    }
    for (const auto& store : all) store->follow_renames(renames);
}

void DocumentStores::set_event_sink(EventSink sink) {
    std::lock_guard hooks(hooks_lock_);
    sink_ = std::move(sink);
    std::lock_guard guard(stores_lock_);
    for (const auto& [thread, store] : stores_) store->set_event_sink(sink_);
}

void DocumentStores::add_listener(std::shared_ptr<DocumentListener> listener) {
    std::lock_guard hooks(hooks_lock_);
    std::lock_guard guard(stores_lock_);
    for (const auto& [thread, store] : stores_) store->add_listener(listener);
    listeners_.push_back(std::move(listener));
}

}  // namespace tarnwick::editor::documents
