// The inspection profile in effect and the level it gives a reported problem.
#pragma once

#include <optional>
#include <string_view>

#include "settings/generated/inspections.h"

namespace tarnwick::editor::settings {

inline constexpr std::string_view kSpellingInspection = "builtin:spelling";

// The overrides of `settings.profile`: "default" and "project" the built-in ones; "ide:<key>" and
// "project:<key>" that profile's, else the built-in default or project ones; anything else the default.
const TextMap<InspectionOverride>& profile_overrides(const InspectionSettings& settings);

// How the inspection itself reported a problem.
enum class ReportedAs { error, warning, other };

// A problem's level: the override of its code (`<inspection>:<code>`) beats that of its inspection,
// which beats the inspection's own level ("typo" for spelling). Nothing: the problem is dropped,
// its code or its inspection being switched off. An empty `code` is a problem without one.
std::optional<InspectionLevel> problem_level(const TextMap<InspectionOverride>& overrides,
                                             std::string_view inspection, std::string_view code,
                                             ReportedAs reported);

// Whether the spell check runs at all: the spelling inspection is on and not at the level "none".
bool spelling_runs(const TextMap<InspectionOverride>& overrides);

}  // namespace tarnwick::editor::settings
