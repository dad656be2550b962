// The languages the editor knows and which one a file is written in: the definitions in their
// order, their lookup tables (by path override, file name, wildcard, extension, "#!" word and first
// line), one set of tables per root whose settings change the file types, and the plugins' languages
// through a provider, behind the definitions.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "code_languages/definition.h"
#include "code_languages/patterns.h"
#include "settings/generated/files.h"

namespace tarnwick::editor::languages {

namespace fs = std::filesystem;

// What the settings change for one root: `files.fileTypes` (walked by ascending id) and
// `files.fileTypeOverrides` (a path, relative to the root or absolute, to a language id).
struct FileTypes {
    settings::TextMap<settings::FileTypeAssociation> file_types;
    settings::TextMap<std::string> overrides;
    bool empty() const { return file_types.empty() && overrides.empty(); }
    bool operator==(const FileTypes&) const = default;
};

// A hash of texts that a string_view finds without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextIndex = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;

// Each entry names a language by its place in the registry's definitions.
struct LookupTables {
    TextIndex extensions;  // lower-case, without the dot
    TextIndex names;
    std::vector<std::pair<std::string, std::uint32_t>> wildcards;  // settings' first, each longest first
    std::vector<std::pair<std::string, std::uint32_t>> hashbangs;
    std::vector<std::pair<LinePattern, std::uint32_t>> first_lines;
    std::vector<std::pair<std::string, std::uint32_t>> overrides;  // full paths
};

// Builds the tables of the definitions with these file types; `root` is what relative override
// paths join onto. A first-line pattern that does not compile is logged and left out.
LookupTables build_lookup_tables(const std::vector<LanguageConfig>& definitions, const FileTypes& types,
                                 const std::optional<fs::path>& root);

using LanguageProvider = std::function<std::vector<LanguageConfig>()>;

class LanguageRegistry {
public:
    // A later definition of an id takes the earlier one's place.
    explicit LanguageRegistry(std::vector<LanguageConfig> definitions);
    LanguageRegistry(const LanguageRegistry&) = delete;
    LanguageRegistry& operator=(const LanguageRegistry&) = delete;

    const std::vector<LanguageConfig>& definitions() const { return definitions_; }
    // The definitions, then the extra languages that count.
    std::vector<LanguageConfig> all_language_configs() const;
    // The provider's languages whose id is neither a definition's nor an earlier extra's.
    std::vector<LanguageConfig> extra_language_configs() const;
    std::optional<LanguageConfig> language_by_id(std::string_view id) const;
    // Never fails: a file nothing claims is "plaintext".
    std::string language_for_file(const fs::path& path, std::optional<std::string_view> first_line) const;
    // Installs, replaces or removes the root's tables; whether anything changed.
    bool set_root_file_types(const fs::path& root, const FileTypes& types);
    void set_language_provider(LanguageProvider provider);
    // The mode of the first framework whose markers are found at or above the file (not above the
    // root when one is given), else the language's own.
    std::optional<std::string> framework_ui_mode(std::string_view id, const fs::path& file,
                                                 const std::optional<fs::path>& root) const;
    std::optional<std::string> ui_mode_for_id(std::string_view id) const;

private:
    struct RootEntry {
        fs::path root;
        FileTypes types;
        std::shared_ptr<const LookupTables> tables;
    };

    std::shared_ptr<const LookupTables> tables_for(const fs::path& path) const;
    std::optional<std::uint32_t> lookup(const LookupTables& tables, std::string_view path,
                                        std::optional<std::string_view> first_line) const;

    std::vector<LanguageConfig> definitions_;
    std::shared_ptr<const LookupTables> defaults_;
    mutable std::mutex roots_lock_;
    std::vector<RootEntry> roots_;
    mutable std::mutex provider_lock_;
    std::shared_ptr<const LanguageProvider> provider_;
};

// The first folder at or above the file (and inside the root, when given) where one of the markers
// holds: a name that exists, a name with one "*" that an entry matches, or "file#dotted.key" naming
// a table in that TOML file.
std::optional<fs::path> find_marker_folder(const std::optional<fs::path>& root, const fs::path& file,
                                           const std::vector<std::string>& markers);

}  // namespace tarnwick::editor::languages
