/*
 * Converts four settings enums to and from their text names, each through one table of names
 * indexed by the enum's numeric value. The order of a table must therefore match its enumerators,
 * counted from zero without gaps. Plain text that is not in the table gives an empty optional,
 * while the Json readers pass on the error of read_enum_value, so a caller can tell why the value
 * was refused.
 */
#include "editor/settings/generated/commands.h"

namespace tarnwick::editor::settings {

// The value is the index itself, with no range test, so it must be one of the declared
// enumerators.
std::string_view to_text(LineEnding value) { return kLineEndingNames[static_cast<std::size_t>(value)]; }
std::optional<LineEnding> line_ending_from_text(std::string_view text) {
    const std::size_t index = position_of(text, kLineEndingNames);
    // position_of answers with the table's size when no name matches; casting that would make a
    // value past the last enumerator.
    if (index == kLineEndingNames.size()) return std::nullopt;
    return static_cast<LineEnding>(index);
}
Read<LineEnding> read_line_ending(const Json& value) {
    auto index = read_enum_value(value, kLineEndingNames);
    // The error is moved into a new unexpected because the two results hold different value types,
    // an index here and the enum outside.
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<LineEnding>(*index);
}

std::string_view to_text(SettingsScope value) { return kSettingsScopeNames[static_cast<std::size_t>(value)]; }
std::optional<SettingsScope> settings_scope_from_text(std::string_view text) {
    const std::size_t index = position_of(text, kSettingsScopeNames);
    if (index == kSettingsScopeNames.size()) return std::nullopt;
    return static_cast<SettingsScope>(index);
}
Read<SettingsScope> read_settings_scope(const Json& value) {
    auto index = read_enum_value(value, kSettingsScopeNames);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<SettingsScope>(*index);
}

std::string_view to_text(SaveReason value) { return kSaveReasonNames[static_cast<std::size_t>(value)]; }
std::optional<SaveReason> save_reason_from_text(std::string_view text) {
    const std::size_t index = position_of(text, kSaveReasonNames);
    if (index == kSaveReasonNames.size()) return std::nullopt;
    return static_cast<SaveReason>(index);
}
Read<SaveReason> read_save_reason(const Json& value) {
    auto index = read_enum_value(value, kSaveReasonNames);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<SaveReason>(*index);
}

std::string_view to_text(ConflictChoice value) { return kConflictChoiceNames[static_cast<std::size_t>(value)]; }
std::optional<ConflictChoice> conflict_choice_from_text(std::string_view text) {
    const std::size_t index = position_of(text, kConflictChoiceNames);
    if (index == kConflictChoiceNames.size()) return std::nullopt;
    return static_cast<ConflictChoice>(index);
}
Read<ConflictChoice> read_conflict_choice(const Json& value) {
    auto index = read_enum_value(value, kConflictChoiceNames);
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<ConflictChoice>(*index);
}

}  // namespace tarnwick::editor::settings
