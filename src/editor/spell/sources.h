// The user's word sources for a thread's check: the spelling settings in force, the thread's roots
// and the home folder, and the speller made from them. Custom dictionary entries are confined: one
// from a project's layer must lie inside the thread's roots, one from the global layer there or
// under the home folder (links followed), so a repository cannot have any readable file read back
// to it as suggestions.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/spell/check.h"

namespace tarnwick::editor::spell {

namespace fs = std::filesystem;

struct DictionaryEntry {
    std::string entry;
    bool from_project = false;  // set in the project's layer rather than the global one
};

// What the assembly reads from the settings for a thread.
struct SpellingSources {
    std::vector<std::string> words;  // ideWords, then projectWords
    std::vector<DictionaryEntry> dictionaries;
    std::vector<fs::path> roots;  // the first is the base of relative entries
};
using SpellingReader = std::function<SpellingSources(std::string_view thread_id)>;

// Trimmed; "~/rest" under home; a relative entry under the first root; none when its base is
// missing, or when it resolves outside where its layer may reach.
std::optional<fs::path> resolve_dictionary_path(const DictionaryEntry& entry,
                                                const std::optional<fs::path>& home,
                                                const std::vector<fs::path>& roots);

// The speller of the sources; custom dictionaries that cannot be reached are skipped.
Speller build_speller(const SpellingSources& sources, const std::optional<fs::path>& home);

}  // namespace tarnwick::editor::spell
