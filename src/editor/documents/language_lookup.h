// The documents' language lookup answered by the language registry, with each root's file types.
#pragma once

#include <memory>

#include "code_languages/state.h"
#include "editor/documents/document.h"

namespace tarnwick::editor::documents {

// Each call asks the shared state for its registry again, so this class keeps no registry of its
// own that could fall behind the state.
class RegistryLanguages final : public LanguageService {
public:
    explicit RegistryLanguages(std::shared_ptr<languages::LanguageState> state) : state_(std::move(state)) {}
    std::string detect(const fs::path& path, std::optional<std::string_view> first_line) const override {
        return state_->registry().language_for_file(path, first_line);
    }
    std::optional<std::string> ui_mode(std::string_view language) const override {
        return state_->registry().ui_mode_for_id(language);
    }
    // Can be const because it changes the state behind the pointer, not the pointer this object
    // holds.
    void use_root(const fs::path& root) const override { state_->use_root(root); }

private:
    std::shared_ptr<languages::LanguageState> state_;
};

}  // namespace tarnwick::editor::documents
