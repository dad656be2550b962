/*
 * Converts inspection and spelling settings between C++ structs and JSON. Each record follows the
 * same path: its deserialize function passes a default-built value, a static Shape and a callback
 * to read_record, and the callback uses a field index to choose which member to fill. The
 * key-lookup function and the callback share that numbering, so the two must change together.
 * Writing goes the other way through write_value overloads, which build a fresh JSON object under
 * the same key spellings. Nested records and maps recurse through read_value and write_value.
 */
#include "settings/generated/inspections.h"

namespace tarnwick::editor::settings {

// The enumerator's number is used directly as an array index without a range check, so value must
// be a real enumerator and the names table must follow the enum's order.
std::string_view to_text(InspectionLevel value) { return kInspectionLevelNames[static_cast<std::size_t>(value)]; }
// Uses the same table as to_text, so both directions agree on spelling. The optional result leaves
// room for text that matches no name.
std::optional<InspectionLevel> inspection_level_from_text(std::string_view text) { return enum_from_text<InspectionLevel>(text, kInspectionLevelNames); }
Read<InspectionLevel> read_inspection_level(const Json& value) { return read_enum<InspectionLevel>(value, kInspectionLevelNames); }

InspectionOverride default_inspection_override() { return {}; }
// Switching on length first means a key is compared only with names of that length. Each case
// label must equal the byte length of its strings, or the name can never match. Unknown keys give
// 3, one past the last field: "enable" has length 6, reaches no case and returns 3.
std::size_t inspection_override_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "enabled") return 0;
            if (key == "options") return 2;
            break;
        case 8:
            if (key == "severity") return 1;
            break;
    }
    return 3;
}
Read<InspectionOverride> deserialize_inspection_override(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "InspectionOverride", .names = kInspectionOverrideKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &inspection_override_field_from_str};
    // The callback touches just the member picked by index and returns the result of take. An
    // index without a case, such as 3, leaves out unchanged.
    return read_record(value, shape, default_inspection_override(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.enabled, read_value<std::optional<bool>>(field));
            case 1: return take(out.severity, read_value<std::optional<InspectionLevel>>(field));
            case 2: return take(out.options, read_value<std::optional<TextMap<bool>>>(field));
        }
        return {};
    });
}
Json write_value(const InspectionOverride& value) {
    Json out = Json::object();
    // Tests whether the optional holds a value, not the value itself. An override with enabled set
    // to false and nothing else is written as {"enabled": false}, while unset members leave no key
    // at all.
    if (value.enabled) out["enabled"] = write_value(*value.enabled);
    if (value.severity) out["severity"] = write_value(*value.severity);
    if (value.options) out["options"] = write_value(*value.options);
    return out;
}

CustomInspectionProfile default_custom_inspection_profile() { return {}; }
std::size_t custom_inspection_profile_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "name") return 0;
            break;
        case 9:
            if (key == "overrides") return 1;
            break;
    }
    return 2;
}
Read<CustomInspectionProfile> deserialize_custom_inspection_profile(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "CustomInspectionProfile", .names = kCustomInspectionProfileKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &custom_inspection_profile_field_from_str};
    return read_record(value, shape, default_custom_inspection_profile(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.name, read_value<std::string>(field));
            // Each map entry is itself an InspectionOverride, so unset members stay
            // distinguishable inside a profile.
            case 1: return take(out.overrides, read_value<TextMap<InspectionOverride>>(field));
        }
        return {};
    });
}
Json write_value(const CustomInspectionProfile& value) {
    Json out = Json::object();
    out["name"] = write_value(value.name);
    out["overrides"] = write_value(value.overrides);
    return out;
}

InspectionSettings default_inspection_settings() { return {}; }
// Matching is case-sensitive: "ideprofiles" has the right length, 11, but fails the comparison,
// leaves the switch and returns 5.
std::size_t inspection_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "profile") return 0;
            if (key == "default") return 1;
            if (key == "project") return 2;
            break;
        case 11:
            if (key == "ideProfiles") return 3;
            break;
        case 15:
            if (key == "projectProfiles") return 4;
            break;
    }
    return 5;
}
Read<InspectionSettings> deserialize_inspection_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "InspectionSettings", .names = kInspectionSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &inspection_settings_field_from_str};
    return read_record(value, shape, default_inspection_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.profile, read_value<std::string>(field));
            // The member has a trailing underscore because default is a C++ keyword; the JSON key
            // stays "default".
            case 1: return take(out.default_, read_value<TextMap<InspectionOverride>>(field));
            case 2: return take(out.project, read_value<TextMap<InspectionOverride>>(field));
            case 3: return take(out.ide_profiles, read_value<TextMap<CustomInspectionProfile>>(field));
            case 4: return take(out.project_profiles, read_value<TextMap<CustomInspectionProfile>>(field));
        }
        return {};
    });
}
// Unlike the override writer, this emits all five keys unconditionally, so empty strings and maps
// still appear.
Json write_value(const InspectionSettings& value) {
    Json out = Json::object();
    out["profile"] = write_value(value.profile);
    out["default"] = write_value(value.default_);
    out["project"] = write_value(value.project);
    out["ideProfiles"] = write_value(value.ide_profiles);
    out["projectProfiles"] = write_value(value.project_profiles);
    return out;
}

SpellingSettings default_spelling_settings() { return {}; }
std::size_t spelling_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 8:
            if (key == "ideWords") return 0;
            break;
        case 12:
            if (key == "projectWords") return 1;
            break;
        case 18:
            if (key == "customDictionaries") return 2;
            break;
    }
    return 3;
}
Read<SpellingSettings> deserialize_spelling_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "SpellingSettings", .names = kSpellingSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &spelling_settings_field_from_str};
    // All three fields are string lists, so swapping two indices would compile and silently file
    // words under the wrong list.
    return read_record(value, shape, default_spelling_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.ide_words, read_value<std::vector<std::string>>(field));
            case 1: return take(out.project_words, read_value<std::vector<std::string>>(field));
            case 2: return take(out.custom_dictionaries, read_value<std::vector<std::string>>(field));
        }
        return {};
    });
}
Json write_value(const SpellingSettings& value) {
    Json out = Json::object();
    out["ideWords"] = write_value(value.ide_words);
    out["projectWords"] = write_value(value.project_words);
    out["customDictionaries"] = write_value(value.custom_dictionaries);
    return out;
}

}  // namespace tarnwick::editor::settings
