// UI language packs: one JSON file per language in the maker's folder `languages`, the shipped ones
// copied there when missing, and the user's choice in the one-line file `language`. Nothing is kept in
// memory: every call reads the folders again.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::editor::language {

namespace fs = std::filesystem;

inline constexpr std::string_view kPacksFolderName = "languages";
inline constexpr std::string_view kChoiceFileName = "language";

// One element of the list of packs.
struct LanguageEntry {
    std::string id;
    std::string name;  // empty when the pack has a problem
    bool shipped = false;
    std::optional<std::string> problem;
};
nlohmann::ordered_json to_json(const LanguageEntry& entry);

// A pack as loaded: the id asked for, its name, its texts by key (ascending byte order).
struct LanguagePack {
    std::string id;
    std::string name;
    std::map<std::string, std::string> strings;
};
nlohmann::ordered_json to_json(const LanguagePack& pack);

// The maker's folder `languages`.
Result<fs::path> languages_dir();
// The maker's file `language`.
Result<fs::path> language_choice_path();

// Ids (file names without ".json") of the ".json" files of `folder`; empty when it cannot be listed.
std::vector<std::string> pack_ids_in(const fs::path& folder);

// Every ".json" file of `packs`, sorted by id, each read for its name or its problem.
std::vector<LanguageEntry> list_packs(const fs::path& packs, const std::optional<fs::path>& shipped);

// The pack `id` of `packs`: languageNotFound when it is missing, unreadable or not a plain file
// name; languageInvalid when it does not read as a pack.
Result<LanguagePack> load_pack(const fs::path& packs, std::string_view id);

// The stored choice, trimmed; "" when there is none or it cannot be read.
std::string read_choice(const fs::path& choice_file);
// Stores `id` as it is (no check: the empty text too), replacing the file by rename.
Result<void> write_choice(const fs::path& choice_file, std::string_view id);

// Copies each ".json" file of `from` whose name `to` lacks, through a temporary file and a rename;
// files already in `to` are left as they are. Answers the ids copied, sorted. Stops at the first
// failure (ioError); what was copied before stays.
Result<std::vector<std::string>> copy_json_files(const fs::path& from, const fs::path& to);

}  // namespace tarnwick::editor::language
