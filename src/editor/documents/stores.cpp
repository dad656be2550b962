/*
 * Hands out one document store per thread, all built with the same language service and
 * .editorconfig cache. The shared sink and listener list are kept here as well as in the stores,
 * so a store created later starts with what earlier ones were given. Edits flow from a store
 * through a listener into the shared syntax state. Where both locks are needed, the hooks lock is
 * taken before the stores lock; the reverse order could deadlock.
 */
#include "editor/documents/stores.h"

#include "editor/documents/language_lookup.h"

namespace tarnwick::editor::documents {
namespace {

// Keeps each batch of edits against the document's cached tree, for the next parse to start from,
// and against its last colouring, for the next to repaint only what they touched.
class SyntaxEdits final : public DocumentListener {
public:
    explicit SyntaxEdits(std::shared_ptr<syntax::SyntaxState> state) : state_(std::move(state)) {}
    void syntax_edited(DocId doc, std::uint32_t version,
                       const std::vector<text::SyntaxEdit>& edits) override {
        // Byte offsets and row/column points both go in, in the field order of TSInputEdit:
        // replacing bytes 4 to 6 with five bytes gives 4, 6, 9.
        std::vector<TSInputEdit> input;
        input.reserve(edits.size());
        for (const auto& edit : edits)
            input.push_back({edit.start_byte,
                             edit.old_end_byte,
                             edit.new_end_byte,
                             {edit.start.row, edit.start.column},
                             {edit.old_end.row, edit.old_end.column},
                             {edit.new_end.row, edit.new_end.column}});
        state_->trees.record_edits(doc, version, input);
        state_->colourings.record_edits(doc, version, input);
    }

private:
    std::shared_ptr<syntax::SyntaxState> state_;
};

}  // namespace

DocumentStores::DocumentStores()
    : DocumentStores(std::make_shared<RegistryLanguages>(languages::create_language_state())) {}

DocumentStores::DocumentStores(std::shared_ptr<const LanguageService> languages)
    : languages_(std::move(languages)),
      editorconfig_(std::make_shared<filedefaults::EditorConfigCache>()),
      syntax_(std::make_shared<syntax::SyntaxState>()) {
    // Registered before any store can exist, so every store gets it along with the shared list.
    listeners_.push_back(std::make_shared<SyntaxEdits>(syntax_));
}

std::shared_ptr<DocumentStore> DocumentStores::store_for_thread(std::string_view thread_id) {
    // Held through creation, so a sink or listener set meanwhile reaches the new store exactly
    // once: from here or from the setter's own loop.
    std::lock_guard hooks(hooks_lock_);
    std::lock_guard guard(stores_lock_);
    auto it = stores_.find(thread_id);
    if (it != stores_.end()) return it->second;
    auto store = std::make_shared<DocumentStore>(std::string(thread_id), languages_, editorconfig_);
    store->set_event_sink(sink_);
    for (const auto& listener : listeners_) store->add_listener(listener);
    // Entered in the map only once its sink and listeners are in place.
    stores_.emplace(std::string(thread_id), store);
    return store;
}

std::shared_ptr<DocumentStore> DocumentStores::existing_store(std::string_view thread_id) const {
    std::lock_guard guard(stores_lock_);
    auto it = stores_.find(thread_id);
    return it == stores_.end() ? nullptr : it->second;
}

std::shared_ptr<DocumentStore> DocumentStores::find_store_for_document(DocId id) const {
    // The shared pointers are copied so that the stores are queried without the map's lock and
    // stay alive meanwhile.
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
    if (renames.empty()) return;
    // Copied so that listeners run with neither lock held: one that calls back into these stores
    // would otherwise block on a mutex its own thread owns.
    std::vector<std::shared_ptr<DocumentListener>> listeners;
    {
        std::lock_guard hooks(hooks_lock_);
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener->paths_moved(renames.front().from, renames.front().to);
}

void DocumentStores::set_event_sink(EventSink sink) {
    std::lock_guard hooks(hooks_lock_);
    sink_ = std::move(sink);
    std::lock_guard guard(stores_lock_);
    // Passes the member, since the parameter has been moved from.
    for (const auto& [thread, store] : stores_) store->set_event_sink(sink_);
}

void DocumentStores::add_listener(std::shared_ptr<DocumentListener> listener) {
    std::lock_guard hooks(hooks_lock_);
    std::lock_guard guard(stores_lock_);
    for (const auto& [thread, store] : stores_) store->add_listener(listener);
    // The move comes last because the loop still hands out copies.
    listeners_.push_back(std::move(listener));
}

}  // namespace tarnwick::editor::documents
