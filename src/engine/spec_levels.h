// Specification levels, which are the tool's: the catalogue (`quorrel spec-levels`), kept per
// language for the life of the program once read; the level of a folder (`quorrel spec-level`),
// answered as a reading whatever happened; and setting a level (`quorrel spec-level --set`).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::governance {

inline constexpr std::string_view kSpecLevelsProjection = "spec-levels/1";

struct SpecLevel {
    std::string id;
    std::uint32_t rank = 0;
    std::string name;
    std::vector<std::string> sections;
    std::string briefing;
    bool operator==(const SpecLevel&) const = default;
};

struct SpecLevels {
    std::string projection, lang, requested;
    bool fallback = false;
    std::vector<SpecLevel> levels;
    std::vector<nlohmann::json> problems;
    bool operator==(const SpecLevels&) const = default;
};

struct SpecLevelDocument {
    std::string projection;
    std::optional<std::string> level;
    nlohmann::json origin;  // null: none
    std::vector<nlohmann::json> problems;
};

struct SpecLevelChange {
    std::string branch;
    std::optional<std::string> from;
    std::string to;
    bool operator==(const SpecLevelChange&) const = default;
};

// Why a folder has no level reading: not governed (status 3), or the engine could not answer.
struct SpecLevelAbsence {
    bool not_governed = false;
    std::string reason;  // when the engine could not answer
    bool operator==(const SpecLevelAbsence&) const = default;
};

struct SpecLevelReading {
    std::optional<std::string> level;
    nlohmann::json origin;  // null: none
    std::vector<nlohmann::json> problems;
    std::optional<SpecLevelAbsence> absent;
    bool operator==(const SpecLevelReading&) const = default;
};

Result<SpecLevels> read_spec_levels(std::string_view text);
Result<SpecLevelDocument> read_spec_level_document(std::string_view text);
Result<SpecLevelChange> read_spec_level_change(std::string_view text);

nlohmann::ordered_json to_json(const SpecLevels& levels);
nlohmann::ordered_json to_json(const SpecLevelReading& reading);
nlohmann::ordered_json to_json(const SpecLevelChange& change);

// The catalogue in `language` (none: the engine's own), from the cache when it holds the language.
Result<SpecLevels> engine_spec_levels(const std::optional<std::string>& language);
// The level of `folder`; every outcome is a reading. The tool's presence is the caller's to check.
SpecLevelReading engine_spec_level(std::string_view folder);
// Sets (or with `dry` tries) the level; engineFailed when the tool fails.
Result<SpecLevelChange> engine_set_spec_level(std::string_view folder, std::string_view level, bool dry);
// As above, engineUnavailable (0.3.0) when the tool is not on the PATH.
Result<SpecLevelChange> run_engine_set_spec_level(std::string_view folder, std::string_view level, bool dry);
// The reading when the tool is not on the PATH.
SpecLevelReading spec_level_without_engine();
// The reading when the run of `quorrel spec-level` did not finish.
SpecLevelReading spec_level_unfinished(std::string_view description);

// Empties the catalogue cache (tests).
void forget_spec_levels();

}  // namespace tarnwick::governance
