/*
 * Turns the enums of the settings commands into names and back, with one name table per enum
 * behind all three of its functions, so both directions share a spelling.
 */
#include "settings/generated/commands.h"

namespace tarnwick::editor::settings {

// The enumerator's number is the index, so the table must list the names in enumerator order, and
// a new enumerator needs its name at the same place.
std::string_view to_text(LineEnding value) { return kLineEndingNames[static_cast<std::size_t>(value)]; }
std::optional<LineEnding> line_ending_from_text(std::string_view text) { return enum_from_text<LineEnding>(text, kLineEndingNames); }
// Takes a JSON value where the function above takes bare text, and answers with a Read, not an
// optional.
Read<LineEnding> read_line_ending(const Json& value) { return read_enum<LineEnding>(value, kLineEndingNames); }

std::string_view to_text(SettingsScope value) { return kSettingsScopeNames[static_cast<std::size_t>(value)]; }
std::optional<SettingsScope> settings_scope_from_text(std::string_view text) { return enum_from_text<SettingsScope>(text, kSettingsScopeNames); }
Read<SettingsScope> read_settings_scope(const Json& value) { return read_enum<SettingsScope>(value, kSettingsScopeNames); }

std::string_view to_text(SaveReason value) { return kSaveReasonNames[static_cast<std::size_t>(value)]; }
std::optional<SaveReason> save_reason_from_text(std::string_view text) { return enum_from_text<SaveReason>(text, kSaveReasonNames); }
Read<SaveReason> read_save_reason(const Json& value) { return read_enum<SaveReason>(value, kSaveReasonNames); }

std::string_view to_text(ConflictChoice value) { return kConflictChoiceNames[static_cast<std::size_t>(value)]; }
std::optional<ConflictChoice> conflict_choice_from_text(std::string_view text) { return enum_from_text<ConflictChoice>(text, kConflictChoiceNames); }
Read<ConflictChoice> read_conflict_choice(const Json& value) { return read_enum<ConflictChoice>(value, kConflictChoiceNames); }

}  // namespace tarnwick::editor::settings
