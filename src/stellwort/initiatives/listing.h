// The list of the coordination server's unarchived initiatives, read page after page, and the cache
// of the last list read (`<data>/stellwort/initiatives.json`), which answers, marked stale, when a
// later reading fails, as long as it was read from the same address.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "machine/preferences.h"
#include "stellwort/initiatives/residents.h"
#include "stellwort/records.h"

namespace tarnwick::stellwort::initiatives {

// A server that hands out new cursors for ever, or pages larger than it was asked for, stops the
// reading here (1,000 pages, or 200,000 initiatives).
inline constexpr std::size_t kListPagesAtMost = 1000;

struct ResidentsCache {
    std::string stellwort_url;  // the access's url, as trimmed
    std::string read_at;        // YYYY-MM-DDTHH:MM:SSZ
    std::vector<InitiativeSummary> items;
};

Result<fs::path> residents_cache_path();
// Nothing for a missing, unreadable or malformed file (an object of the three members in any order
// or an array of them; a member twice, a missing one or a bad item makes it malformed).
std::optional<ResidentsCache> read_residents_cache(const fs::path& file);
// Compact JSON, members in order, each item with its eleven members.
std::string residents_cache_text(const ResidentsCache& cache);
// Through the atomic writer: a temporary name of this save's own, flushed, renamed into place.
Result<void> write_residents_cache(const fs::path& file, const ResidentsCache& cache);

struct ResidentList {
    std::optional<std::vector<Resident>> items;
    std::optional<std::string> read_at;
    bool stale = false;
    std::optional<ResidentRefusalCause> cause;  // left out after a fresh reading
};
nlohmann::ordered_json to_json(const ResidentList& list);

// Never fails: a reading that fails answers the cache of the same address, stale, or nothing, each
// with the cause. An empty cache path finds no cache and fails every write (logged).
ResidentList list_residents(const machine::Preferences& preferences, const fs::path& cache_file,
                            const std::vector<std::string>& known_folders);

}  // namespace tarnwick::stellwort::initiatives
