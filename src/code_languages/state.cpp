/*
 * Passes each root's file types on to the registry, reading them through the bound reader and
 * keeping them in cached_ for later uses. lock_ guards the reader, the cache and generation_,
 * which tells use_root whether a change overtook its read.
 */
#include "code_languages/state.h"

#include <stdexcept>

#include "code_languages/embedded.h"

namespace tarnwick::editor::languages {

LanguageState::LanguageState(std::unique_ptr<LanguageRegistry> registry) : registry_(std::move(registry)) {}

void LanguageState::set_file_types_reader(FileTypesReader reader) {
    std::lock_guard guard(lock_);
    reader_ = std::move(reader);
    cached_.clear();
    ++generation_;
}

void LanguageState::use_root(const fs::path& root) {
    FileTypes types;
    {
        std::unique_lock guard(lock_);
        if (auto it = cached_.find(root.native()); it != cached_.end()) {
            types = it->second;
        } else if (reader_) {
            // Read outside the lock: the settings take locks of their own.
            const auto reader = reader_;
            const auto generation = generation_;
            guard.unlock();
            types = reader(root);
            guard.lock();
            // If the generation moved during the read, these types serve this call but are not
            // cached, so the next use reads again.
            if (generation == generation_) cached_[root.native()] = types;
        }
    }
    // Without a reader the types are empty, which removes any entry the registry has for the root.
    registry_->set_root_file_types(root, types);
}

void LanguageState::forget_file_types() {
    std::lock_guard guard(lock_);
    ++generation_;
    cached_.clear();
}

std::shared_ptr<LanguageState> create_language_state() {
    // The texts are fixed: read once for every state the process makes.
    static const auto definitions = read_embedded_definitions();
    if (!definitions)
        throw std::runtime_error("the embedded languages parse: " + definitions.error().message);
    return std::make_shared<LanguageState>(std::make_unique<LanguageRegistry>(*definitions));
}

}  // namespace tarnwick::editor::languages
