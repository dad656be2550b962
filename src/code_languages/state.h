// What the editor keeps for languages: its registry of the embedded definitions, and the file types
// of each root as the settings give them, read once per root and kept until a settings change.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "code_languages/registry.h"

namespace tarnwick::editor::languages {

// The file types of the settings in force for a root (its project layer over the global one); empty
// when they cannot be read, since a lookup never fails.
using FileTypesReader = std::function<FileTypes(const fs::path& root)>;

class LanguageState {
public:
    explicit LanguageState(std::unique_ptr<LanguageRegistry> registry);
    LanguageState(const LanguageState&) = delete;
    LanguageState& operator=(const LanguageState&) = delete;

    LanguageRegistry& registry() { return *registry_; }
    const LanguageRegistry& registry() const { return *registry_; }

    // Bound once by the assembly; until then every root has no file types.
    void set_file_types_reader(FileTypesReader reader);
    // Hands the root's file types to the registry before a lookup under it.
    void use_root(const fs::path& root);
    // A settings change: every root's file types are read again at its next use (a layer's change
    // reaches the roots that read it whatever path names them).
    void forget_file_types();

private:
    std::unique_ptr<LanguageRegistry> registry_;
    std::mutex lock_;
    FileTypesReader reader_;
    std::map<std::string, FileTypes> cached_;  // by the root's path text
    std::uint64_t generation_ = 0;             // counts the changes, so a read overtaken by one is not kept
};

// The editor's language state; a failure to read the embedded definitions throws, ending start-up
// with "the embedded languages parse: " and the failure.
std::shared_ptr<LanguageState> create_language_state();

}  // namespace tarnwick::editor::languages
