/*
 * Picks the override map of the chosen profile, then works out from it the level of a problem, or
 * that it is dropped. Results of the profile lookup refer into the settings passed in, so those
 * must outlive them.
 */
#include "settings/inspection_profile.h"

#include <string>

namespace tarnwick::editor::settings {

namespace {

const InspectionOverride* find(const TextMap<InspectionOverride>& overrides, std::string_view key) {
    auto at = overrides.find(key);
    return at == overrides.end() ? nullptr : &at->second;
}

const TextMap<InspectionOverride>* named_profile(const TextMap<CustomInspectionProfile>& profiles,
                                                 std::string_view key) {
    auto at = profiles.find(key);
    return at == profiles.end() ? nullptr : &at->second.overrides;
}

}  // namespace

const TextMap<InspectionOverride>& profile_overrides(const InspectionSettings& settings) {
    const std::string_view profile = settings.profile;
    if (profile == "project") return settings.project;
    // "ide:team" looks up "team"; a key not found falls back to default_, whereas under "project:"
    // it falls back to project.
    if (profile.starts_with("ide:")) {
        auto* found = named_profile(settings.ide_profiles, profile.substr(4));
        return found ? *found : settings.default_;
    }
    if (profile.starts_with("project:")) {
        auto* found = named_profile(settings.project_profiles, profile.substr(8));
        return found ? *found : settings.project;
    }
    return settings.default_;
}

// Goes from the most specific source to the least, in separate passes for switching off and for
// severity.
std::optional<InspectionLevel> problem_level(const TextMap<InspectionOverride>& overrides,
                                             std::string_view inspection, std::string_view code,
                                             ReportedAs reported) {
    const InspectionOverride* of_code =
        code.empty() ? nullptr : find(overrides, std::string(inspection) + ":" + std::string(code));
    const InspectionOverride* of_inspection = find(overrides, inspection);
    // Runs over both entries before any severity is looked at, so a severity on the code cannot
    // bring back a switched-off inspection.
    for (const auto* given : {of_code, of_inspection})
        if (given && given->enabled == false) return std::nullopt;
    // An entry without a severity passes the choice on to the next one.
    for (const auto* given : {of_code, of_inspection})
        if (given && given->severity) return given->severity;
    if (inspection == kSpellingInspection) return InspectionLevel::typo;
    switch (reported) {
        case ReportedAs::error:
            return InspectionLevel::error;
        case ReportedAs::warning:
            return InspectionLevel::warning;
        case ReportedAs::other:
            break;
    }
    return InspectionLevel::weak_warning;
}

// No code is given, so just the inspection's own entry counts; without one the level is typo and
// the check runs.
bool spelling_runs(const TextMap<InspectionOverride>& overrides) {
    const auto level = problem_level(overrides, kSpellingInspection, {}, ReportedAs::other);
    return level && *level != InspectionLevel::none;
}

}  // namespace tarnwick::editor::settings
