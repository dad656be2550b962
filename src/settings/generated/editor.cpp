/*
 * Converts the editor settings records to and from JSON. Each record has a key lookup, a reader
 * and a writer, and all but CustomColorScheme also have a function that builds their defaults. On
 * reading, the lookup turns a key into a field index, and the lambda given to read_record turns
 * that index into a typed read of one member. Lookup, lambda and key table therefore share one
 * numbering and must change together. Writing walks the members directly and needs no index.
 * EditorSettings is the root that holds the other groups, and the only lasting state is one
 * constant shape per reader.
 */
#include "settings/generated/editor.h"

namespace tarnwick::editor::settings {

// Empty braces give each member the initialiser from its declaration, or an empty value where it
// has none. An empty optional here means the attribute is not overridden, and the writer below
// then leaves its key out.
TextAttributesOverride default_text_attributes_override() { return {}; }
// Maps a JSON key to its field index. Switching on the length first keeps the string comparisons
// to two at most: a key of 10 characters is compared with foreground and background only. The
// match is exact and case-sensitive, so Bold is not found even though its length is right.
std::size_t text_attributes_override_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "bold") return 2;
            break;
        case 6:
            if (key == "italic") return 3;
            if (key == "effect") return 4;
            break;
        case 10:
            if (key == "foreground") return 0;
            if (key == "background") return 1;
            break;
        case 11:
            if (key == "effectColor") return 5;
            break;
    }
    // One past the last index, meaning that the key names no field of this record. Empty keys,
    // unlisted lengths and near misses all end here: size has four characters, enters case 4,
    // differs from bold and breaks out. A seventh field would take index 6, so this value would
    // then have to become 7.
    return 6;
}
Read<TextAttributesOverride> deserialize_text_attributes_override(const Json& value) {
    // Built on the first call and reused by later ones; C++ makes that first initialisation
    // thread-safe. position_of holds the address of the lookup above, which ties the numbers it
    // returns to the cases of the switch below.
    static const app::RecordReader::Shape shape{.record = "TextAttributesOverride", .names = kTextAttributesOverrideKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &text_attributes_override_field_from_str};
    // The defaults go in as the record to fill, and one call of the lambda writes at most one
    // member, so members whose index does not come up are left as they were. As a trace,
    // effectColor has 11 characters, maps to 5, and case 5 reads an optional string into
    // effect_color.
    return read_record(value, shape, default_text_attributes_override(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.foreground, read_value<std::optional<std::string>>(field));
            case 1: return take(out.background, read_value<std::optional<std::string>>(field));
            case 2: return take(out.bold, read_value<std::optional<bool>>(field));
            case 3: return take(out.italic, read_value<std::optional<bool>>(field));
            case 4: return take(out.effect, read_value<std::optional<std::string>>(field));
            case 5: return take(out.effect_color, read_value<std::optional<std::string>>(field));
        }
        // Reached only for an index without a case, such as 6. No member is touched and the empty
        // result counts as success, so an error can only come from the typed reads above.
        return {};
    });
}
// Emits only the attributes that hold a value, so an override with nothing set becomes an empty
// object and not a set of nulls.
Json write_value(const TextAttributesOverride& value) {
    Json out = Json::object();
    if (value.foreground) out["foreground"] = write_value(*value.foreground);
    if (value.background) out["background"] = write_value(*value.background);
    // The condition tests whether a value is present, not whether it is true. A bold of false is
    // written as false, while an unset bold leaves no key; testing the value itself would merge
    // those two states and lose an explicit switch-off.
    if (value.bold) out["bold"] = write_value(*value.bold);
    if (value.italic) out["italic"] = write_value(*value.italic);
    if (value.effect) out["effect"] = write_value(*value.effect);
    // The key must be spelled as in the lookup, not as the member. Written as effect_color it
    // would have 12 characters, match no case on the way back and map to 6.
    if (value.effect_color) out["effectColor"] = write_value(*value.effect_color);
    return out;
}

// The three keys differ in length, so a single comparison decides each lookup: parent has six
// characters and gives 1.
std::size_t custom_color_scheme_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "name") return 0;
            break;
        case 6:
            if (key == "parent") return 1;
            break;
        case 10:
            if (key == "attributes") return 2;
            break;
    }
    // This not-found value equals the size of the given array in the reader below, so it is not a
    // valid position in that array.
    return 3;
}
// All three fields are required here, unlike in the other readers. The record starts out empty
// instead of from a defaults function, and a second step checks that each field was delivered.
// Without that step a scheme lacking its parent would be accepted with an empty value and look the
// same as one that gave an empty parent on purpose.
Read<CustomColorScheme> deserialize_custom_color_scheme(const Json& value) {
    // shortest_array is 3, the number of required fields. The other shapes in this code leave it
    // unset because their fields can fall back to defaults.
    static const app::RecordReader::Shape shape{.record = "CustomColorScheme", .names = kCustomColorSchemeKeys, .array_form = true, .shortest_array = 3, .overlong_fewer_elements = true, .position_of = &custom_color_scheme_field_from_str};
    // One flag per field, all false at the start thanks to the braces. The array belongs to this
    // call, so reading several schemes does not mix their flags. The lambda captures it by
    // reference because the check after read_record has to see the marks.
    std::array<bool, 3> given{};
    auto read = read_record(value, shape, CustomColorScheme{}, [&given](auto& out, std::size_t index, const Json& field) -> Read<void> {
        // Set before the value is parsed, so a flag records that the field was present, not that
        // its value was good; a bad value is reported through the result of take. The subscript is
        // not range-checked, so the index passed in must be 0, 1 or 2.
        given[index] = true;
        switch (index) {
            case 0: return take(out.name, read_value<std::string>(field));
            case 1: return take(out.parent, read_value<std::string>(field));
            case 2: return take(out.attributes, read_value<TextMap<TextAttributesOverride>>(field));
        }
        return {};
    });
    // Must come before the flag check. When a read fails, fields after the failing one may not
    // have been visited, and the check would then blame a missing field instead of returning the
    // real error.
    if (!read) return read;
    // Goes through the fields in index order and stops at the first gap, so one missing field is
    // reported at a time. If only name was given, the flags are true, false, false and the message
    // names parent; attributes is reported only once parent is there. The text comes from the key
    // table, so the order of that table must match the indexes.
    for (const std::size_t index : {0, 1, 2})
        if (!given[index])
            return std::unexpected(errors::settings_value_invalid("missing field `" + std::string(kCustomColorSchemeKeys[index]) + "`"));
    return read;
}
// Writes all three keys unconditionally, even for empty text or an empty map, because the reader
// above rejects an object that lacks one of them.
Json write_value(const CustomColorScheme& value) {
    Json out = Json::object();
    out["name"] = write_value(value.name);
    out["parent"] = write_value(value.parent);
    out["attributes"] = write_value(value.attributes);
    return out;
}

// The reader below starts from this record, so changing a member's initialiser also changes what a
// settings object without that key turns into.
EditorGeneralSettings default_editor_general_settings() { return {}; }
// The index follows the numbering used by the reader, not the order of the cases here, which are
// sorted by key length. For example, dragAndDrop is found in the second case but has index 3.
std::size_t editor_general_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 9:
            if (key == "wheelZoom") return 0;
            break;
        case 11:
            if (key == "dragAndDrop") return 3;
            if (key == "caretScroll") return 4;
            break;
        case 12:
            if (key == "richTextCopy") return 11;
            break;
        case 13:
            if (key == "softWrapFiles") return 5;
            if (key == "scrollPastEnd") return 7;
            break;
        case 14:
            if (key == "softWrapIndent") return 6;
            break;
        case 18:
            if (key == "stripTrailingScope") return 8;
            break;
        case 19:
            if (key == "markdownImageFolder") return 1;
            break;
        case 23:
            if (key == "keepTrailingOnCaretLine") return 9;
            break;
        // Equal length says nothing about position: these two keys both have 24 characters, yet
        // their indexes are 2 and 10.
        case 24:
            if (key == "markdownImageNamePattern") return 2;
            if (key == "removeTrailingBlankLines") return 10;
            break;
    }
    // Twelve fields use indexes 0 to 11, which leaves 12 to mean an unknown key.
    return 12;
}
Read<EditorGeneralSettings> deserialize_editor_general_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "EditorGeneralSettings", .names = kEditorGeneralSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &editor_general_settings_field_from_str};
    // Each case fixes both the target member and the type asked of the JSON value. Text fields
    // such as caret_scroll, soft_wrap_files and strip_trailing_scope are read as plain strings and
    // are not compared with a list of accepted words here, so code using them can meet other text.
    return read_record(value, shape, default_editor_general_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.wheel_zoom, read_value<bool>(field));
            case 1: return take(out.markdown_image_folder, read_value<std::string>(field));
            case 2: return take(out.markdown_image_name_pattern, read_value<std::string>(field));
            case 3: return take(out.drag_and_drop, read_value<bool>(field));
            case 4: return take(out.caret_scroll, read_value<std::string>(field));
            case 5: return take(out.soft_wrap_files, read_value<std::string>(field));
            case 6: return take(out.soft_wrap_indent, read_value<bool>(field));
            case 7: return take(out.scroll_past_end, read_value<bool>(field));
            case 8: return take(out.strip_trailing_scope, read_value<std::string>(field));
            case 9: return take(out.keep_trailing_on_caret_line, read_value<bool>(field));
            case 10: return take(out.remove_trailing_blank_lines, read_value<bool>(field));
            case 11: return take(out.rich_text_copy, read_value<bool>(field));
        }
        return {};
    });
}
// Writes each member whether or not it equals its default. The result is a full snapshot: a later
// change of an initialiser does not alter settings that were already written out, as their keys
// are all present.
Json write_value(const EditorGeneralSettings& value) {
    Json out = Json::object();
    out["wheelZoom"] = write_value(value.wheel_zoom);
    out["markdownImageFolder"] = write_value(value.markdown_image_folder);
    out["markdownImageNamePattern"] = write_value(value.markdown_image_name_pattern);
    out["dragAndDrop"] = write_value(value.drag_and_drop);
    out["caretScroll"] = write_value(value.caret_scroll);
    out["softWrapFiles"] = write_value(value.soft_wrap_files);
    out["softWrapIndent"] = write_value(value.soft_wrap_indent);
    out["scrollPastEnd"] = write_value(value.scroll_past_end);
    out["stripTrailingScope"] = write_value(value.strip_trailing_scope);
    out["keepTrailingOnCaretLine"] = write_value(value.keep_trailing_on_caret_line);
    out["removeTrailingBlankLines"] = write_value(value.remove_trailing_blank_lines);
    out["richTextCopy"] = write_value(value.rich_text_copy);
    return out;
}

EditorAppearanceSettings default_editor_appearance_settings() { return {}; }
// Fifteen keys fall into eleven length groups, with at most two keys in a group. Tracing
// smoothCaretMovement: its length is 19, the first comparison with smoothCaretBlinking fails, and
// the second returns 4.
std::size_t editor_appearance_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 10:
            if (key == "blockCaret") return 3;
            break;
        case 11:
            if (key == "lineNumbers") return 6;
            break;
        case 12:
            if (key == "indentGuides") return 11;
            break;
        case 13:
            if (key == "caretBlinking") return 0;
            if (key == "intentionBulb") return 13;
            break;
        case 14:
            if (key == "hardWrapGuides") return 12;
            break;
        case 15:
            // The three whitespace keys have 15, 17 and 18 characters and so sit in separate
            // cases, although their indexes 9, 8 and 10 are neighbours. When one of them is
            // renamed, its comparison has to move to the case for the new length, or it can no
            // longer match.
            if (key == "whitespaceInner") return 9;
            break;
        case 16:
            if (key == "caretBlinkPeriod") return 1;
            if (key == "methodSeparators") return 7;
            break;
        case 17:
            if (key == "whitespaceLeading") return 8;
            break;
        case 18:
            if (key == "caretMovementStyle") return 5;
            if (key == "whitespaceTrailing") return 10;
            break;
        case 19:
            if (key == "smoothCaretBlinking") return 2;
            if (key == "smoothCaretMovement") return 4;
            break;
        case 20:
            if (key == "distractionFreeWidth") return 14;
            break;
    }
    // Must stay equal to the number of fields. If a field with index 15 were added and this line
    // left alone, unknown keys would be taken for that field.
    return 15;
}
Read<EditorAppearanceSettings> deserialize_editor_appearance_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "EditorAppearanceSettings", .names = kEditorAppearanceSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &editor_appearance_settings_field_from_str};
    // Starts from the appearance defaults, and each case overwrites one member. The order in which
    // keys arrive does not matter, since no case looks at another member.
    return read_record(value, shape, default_editor_appearance_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.caret_blinking, read_value<bool>(field));
            // Read as an unsigned 32-bit number, as is distraction_free_width below. This lambda
            // sets no lower or upper limit of its own, so 0 is a possible value for code that uses
            // the period.
            case 1: return take(out.caret_blink_period, read_value<std::uint32_t>(field));
            case 2: return take(out.smooth_caret_blinking, read_value<bool>(field));
            case 3: return take(out.block_caret, read_value<bool>(field));
            case 4: return take(out.smooth_caret_movement, read_value<bool>(field));
            case 5: return take(out.caret_movement_style, read_value<std::string>(field));
            case 6: return take(out.line_numbers, read_value<bool>(field));
            case 7: return take(out.method_separators, read_value<bool>(field));
            case 8: return take(out.whitespace_leading, read_value<bool>(field));
            case 9: return take(out.whitespace_inner, read_value<bool>(field));
            case 10: return take(out.whitespace_trailing, read_value<bool>(field));
            case 11: return take(out.indent_guides, read_value<bool>(field));
            case 12: return take(out.hard_wrap_guides, read_value<bool>(field));
            case 13: return take(out.intention_bulb, read_value<bool>(field));
            case 14: return take(out.distraction_free_width, read_value<std::uint32_t>(field));
        }
        return {};
    });
}
// Nothing links these key texts to the lookup at compile time. A key misspelled here would still
// be written, but on reading it would map to 15 instead of its member, and the setting would go
// back to its default.
Json write_value(const EditorAppearanceSettings& value) {
    Json out = Json::object();
    out["caretBlinking"] = write_value(value.caret_blinking);
    out["caretBlinkPeriod"] = write_value(value.caret_blink_period);
    out["smoothCaretBlinking"] = write_value(value.smooth_caret_blinking);
    out["blockCaret"] = write_value(value.block_caret);
    out["smoothCaretMovement"] = write_value(value.smooth_caret_movement);
    out["caretMovementStyle"] = write_value(value.caret_movement_style);
    out["lineNumbers"] = write_value(value.line_numbers);
    out["methodSeparators"] = write_value(value.method_separators);
    out["whitespaceLeading"] = write_value(value.whitespace_leading);
    out["whitespaceInner"] = write_value(value.whitespace_inner);
    out["whitespaceTrailing"] = write_value(value.whitespace_trailing);
    out["indentGuides"] = write_value(value.indent_guides);
    out["hardWrapGuides"] = write_value(value.hard_wrap_guides);
    out["intentionBulb"] = write_value(value.intention_bulb);
    out["distractionFreeWidth"] = write_value(value.distraction_free_width);
    return out;
}

BreadcrumbsSettings default_breadcrumbs_settings() { return {}; }
// Indexes are local to a record. The key placement is 1 here but 0 in EditorTabsSettings, and
// disabledLanguages is 2 here but 3 in the inlay and inline completion records, so numbers cannot
// be carried over from one lookup to another.
std::size_t breadcrumbs_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "show") return 0;
            break;
        case 9:
            if (key == "placement") return 1;
            break;
        case 17:
            if (key == "disabledLanguages") return 2;
            break;
    }
    return 3;
}
Read<BreadcrumbsSettings> deserialize_breadcrumbs_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "BreadcrumbsSettings", .names = kBreadcrumbsSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &breadcrumbs_settings_field_from_str};
    // A record that gives only show keeps the default placement and language list, because the
    // lambda is not called for fields that are absent.
    return read_record(value, shape, default_breadcrumbs_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.show, read_value<bool>(field));
            case 1: return take(out.placement, read_value<std::string>(field));
            // The array is parsed as one complete vector and handed over as a single value.
            // Nothing in this lambda merges it with the default entries, so a list in the settings
            // has to name all the languages it means.
            case 2: return take(out.disabled_languages, read_value<std::vector<std::string>>(field));
        }
        return {};
    });
}
// An empty language list still gets its key. That keeps a list emptied on purpose distinct from an
// absent one, which would bring the default list back on reading.
Json write_value(const BreadcrumbsSettings& value) {
    Json out = Json::object();
    out["show"] = write_value(value.show);
    out["placement"] = write_value(value.placement);
    out["disabledLanguages"] = write_value(value.disabled_languages);
    return out;
}

CompletionSettings default_completion_settings() { return {}; }
// Up to three comparisons are needed here, for the keys of 18 characters: parameterInfoDelay fails
// against sortAlphabetically and documentationDelay before it matches and returns 10.
std::size_t completion_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 9:
            if (key == "matchCase") return 0;
            if (key == "autoPopup") return 2;
            break;
        // parameterInfo and parameterInfoDelay share a prefix but cannot be confused, since the
        // length has already separated 13 from 18 characters and the comparison covers the whole
        // key.
        case 13:
            if (key == "parameterInfo") return 9;
            break;
        case 15:
            if (key == "caseSensitivity") return 1;
            break;
        case 16:
            if (key == "autoInsertSingle") return 4;
            break;
        case 17:
            if (key == "insertParentheses") return 6;
            if (key == "showDocumentation") return 7;
            break;
        case 18:
            if (key == "sortAlphabetically") return 5;
            if (key == "documentationDelay") return 8;
            if (key == "parameterInfoDelay") return 10;
            break;
        case 19:
            if (key == "insertOnSpecialKeys") return 3;
            break;
    }
    return 11;
}
Read<CompletionSettings> deserialize_completion_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "CompletionSettings", .names = kCompletionSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &completion_settings_field_from_str};
    // Switches and their delays are read independently of each other. A documentation_delay is
    // stored even when show_documentation is false, and no case checks that the two fit together.
    return read_record(value, shape, default_completion_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.match_case, read_value<bool>(field));
            case 1: return take(out.case_sensitivity, read_value<std::string>(field));
            case 2: return take(out.auto_popup, read_value<bool>(field));
            case 3: return take(out.insert_on_special_keys, read_value<bool>(field));
            case 4: return take(out.auto_insert_single, read_value<bool>(field));
            case 5: return take(out.sort_alphabetically, read_value<bool>(field));
            case 6: return take(out.insert_parentheses, read_value<bool>(field));
            case 7: return take(out.show_documentation, read_value<bool>(field));
            case 8: return take(out.documentation_delay, read_value<std::uint32_t>(field));
            case 9: return take(out.parameter_info, read_value<bool>(field));
            case 10: return take(out.parameter_info_delay, read_value<std::uint32_t>(field));
        }
        return {};
    });
}
// The delays are written even when the matching switch is off, so a chosen delay is still there
// when the switch is turned on again after a save and reload.
Json write_value(const CompletionSettings& value) {
    Json out = Json::object();
    out["matchCase"] = write_value(value.match_case);
    out["caseSensitivity"] = write_value(value.case_sensitivity);
    out["autoPopup"] = write_value(value.auto_popup);
    out["insertOnSpecialKeys"] = write_value(value.insert_on_special_keys);
    out["autoInsertSingle"] = write_value(value.auto_insert_single);
    out["sortAlphabetically"] = write_value(value.sort_alphabetically);
    out["insertParentheses"] = write_value(value.insert_parentheses);
    out["showDocumentation"] = write_value(value.show_documentation);
    out["documentationDelay"] = write_value(value.documentation_delay);
    out["parameterInfo"] = write_value(value.parameter_info);
    out["parameterInfoDelay"] = write_value(value.parameter_info_delay);
    return out;
}

AutoImportSettings default_auto_import_settings() { return {}; }
// With one key per length, addUnambiguous (14 characters) and optimizeOnTheFly (16) each take a
// single comparison. A key of any other length goes straight to the return of 2 without one.
std::size_t auto_import_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 14:
            if (key == "addUnambiguous") return 0;
            break;
        case 16:
            if (key == "optimizeOnTheFly") return 1;
            break;
    }
    return 2;
}
Read<AutoImportSettings> deserialize_auto_import_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "AutoImportSettings", .names = kAutoImportSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &auto_import_settings_field_from_str};
    // Both members are plain booleans and not optionals, so after reading there is no way to tell
    // an absent key from one that repeats the default.
    return read_record(value, shape, default_auto_import_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.add_unambiguous, read_value<bool>(field));
            case 1: return take(out.optimize_on_the_fly, read_value<bool>(field));
        }
        return {};
    });
}
// A false is written out like a true. Leaving it out would be wrong wherever the default is true,
// because the next read would turn the option back on.
Json write_value(const AutoImportSettings& value) {
    Json out = Json::object();
    out["addUnambiguous"] = write_value(value.add_unambiguous);
    out["optimizeOnTheFly"] = write_value(value.optimize_on_the_fly);
    return out;
}

FoldingSettings default_folding_settings() { return {}; }
// showOutline and docComments share the length 11 but stand at the two ends of the numbering, 0
// and 3. The order of comparisons inside a case does not affect the result, as the keys differ.
std::size_t folding_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "imports") return 2;
            break;
        case 10:
            if (key == "fileHeader") return 1;
            break;
        case 11:
            if (key == "showOutline") return 0;
            if (key == "docComments") return 3;
            break;
    }
    // Also the field count: indexes 0 to 3 are in use, so the next field would get 4 and this
    // would become 5.
    return 4;
}
Read<FoldingSettings> deserialize_folding_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "FoldingSettings", .names = kFoldingSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &folding_settings_field_from_str};
    // If a folding object holds only imports, case 2 is the only one that runs, and the other
    // three members keep the values they had in the default record.
    return read_record(value, shape, default_folding_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.show_outline, read_value<bool>(field));
            case 1: return take(out.file_header, read_value<bool>(field));
            case 2: return take(out.imports, read_value<bool>(field));
            case 3: return take(out.doc_comments, read_value<bool>(field));
        }
        return {};
    });
}
// Must list the same members as the switch above. One left out here would be readable but would
// fall back to its default after the next save and reload.
Json write_value(const FoldingSettings& value) {
    Json out = Json::object();
    out["showOutline"] = write_value(value.show_outline);
    out["fileHeader"] = write_value(value.file_header);
    out["imports"] = write_value(value.imports);
    out["docComments"] = write_value(value.doc_comments);
    return out;
}

EditorTabsSettings default_editor_tabs_settings() { return {}; }
// Seventeen keys are spread over eleven lengths, the fullest groups being 12 with three keys. As a
// trace, activateOnClose has 15 characters, is first compared with showCloseButton, and then gives
// 16, the last valid index.
std::size_t editor_tabs_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 8:
            if (key == "tabLimit") return 14;
            break;
        case 9:
            if (key == "placement") return 0;
            if (key == "openAtEnd") return 13;
            break;
        case 10:
            if (key == "previewTab") return 12;
            break;
        case 12:
            if (key == "multipleRows") return 1;
            if (key == "showFileIcon") return 4;
            if (key == "markModified") return 7;
            break;
        case 13:
            if (key == "showExtension") return 5;
            if (key == "closingPolicy") return 15;
            break;
        case 14:
            if (key == "oneRowOverflow") return 2;
            break;
        case 15:
            if (key == "showCloseButton") return 9;
            if (key == "activateOnClose") return 16;
            break;
        case 17:
            if (key == "pinnedSeparateRow") return 3;
            break;
        // CompletionSettings has a key with this same text at index 5. The two do not clash,
        // because each reader passes its own lookup in its shape.
        case 18:
            if (key == "sortAlphabetically") return 11;
            break;
        case 19:
            if (key == "showFullPathOnHover") return 8;
            if (key == "closeButtonPosition") return 10;
            break;
        case 25:
            if (key == "showDirectoryForNonUnique") return 6;
            break;
    }
    return 17;
}
Read<EditorTabsSettings> deserialize_editor_tabs_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "EditorTabsSettings", .names = kEditorTabsSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &editor_tabs_settings_field_from_str};
    // Eleven members are booleans, five are text and tab_limit is a number. Since many neighbours
    // share a type, two cases swapped by mistake would still compile and would quietly store each
    // value in the wrong member.
    return read_record(value, shape, default_editor_tabs_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.placement, read_value<std::string>(field));
            case 1: return take(out.multiple_rows, read_value<bool>(field));
            case 2: return take(out.one_row_overflow, read_value<std::string>(field));
            case 3: return take(out.pinned_separate_row, read_value<bool>(field));
            case 4: return take(out.show_file_icon, read_value<bool>(field));
            case 5: return take(out.show_extension, read_value<bool>(field));
            case 6: return take(out.show_directory_for_non_unique, read_value<bool>(field));
            case 7: return take(out.mark_modified, read_value<bool>(field));
            case 8: return take(out.show_full_path_on_hover, read_value<bool>(field));
            case 9: return take(out.show_close_button, read_value<bool>(field));
            case 10: return take(out.close_button_position, read_value<std::string>(field));
            case 11: return take(out.sort_alphabetically, read_value<bool>(field));
            case 12: return take(out.preview_tab, read_value<bool>(field));
            case 13: return take(out.open_at_end, read_value<bool>(field));
            // The limit comes in as an unsigned 32-bit number and is not bounded or compared with
            // other tab settings here, so what 0 means is up to the code that applies it.
            case 14: return take(out.tab_limit, read_value<std::uint32_t>(field));
            case 15: return take(out.closing_policy, read_value<std::string>(field));
            case 16: return take(out.activate_on_close, read_value<std::string>(field));
        }
        return {};
    });
}
// Settings that depend on another are written regardless of it. close_button_position, for
// instance, keeps its key when show_close_button is false, so hiding the button does not lose the
// chosen side.
Json write_value(const EditorTabsSettings& value) {
    Json out = Json::object();
    out["placement"] = write_value(value.placement);
    out["multipleRows"] = write_value(value.multiple_rows);
    out["oneRowOverflow"] = write_value(value.one_row_overflow);
    out["pinnedSeparateRow"] = write_value(value.pinned_separate_row);
    out["showFileIcon"] = write_value(value.show_file_icon);
    out["showExtension"] = write_value(value.show_extension);
    out["showDirectoryForNonUnique"] = write_value(value.show_directory_for_non_unique);
    out["markModified"] = write_value(value.mark_modified);
    out["showFullPathOnHover"] = write_value(value.show_full_path_on_hover);
    out["showCloseButton"] = write_value(value.show_close_button);
    out["closeButtonPosition"] = write_value(value.close_button_position);
    out["sortAlphabetically"] = write_value(value.sort_alphabetically);
    out["previewTab"] = write_value(value.preview_tab);
    out["openAtEnd"] = write_value(value.open_at_end);
    out["tabLimit"] = write_value(value.tab_limit);
    out["closingPolicy"] = write_value(value.closing_policy);
    out["activateOnClose"] = write_value(value.activate_on_close);
    return out;
}

SmartKeysSettings default_smart_keys_settings() { return {}; }
// Nine keys with at most two per length. surroundSelection and backspaceUnindent both have 17
// characters, so the second needs two comparisons before it returns 8.
std::size_t smart_keys_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 9:
            if (key == "smartHome") return 0;
            break;
        case 10:
            if (key == "camelHumps") return 1;
            if (key == "pairQuotes") return 3;
            break;
        case 11:
            if (key == "smartIndent") return 7;
            break;
        case 12:
            if (key == "pairBrackets") return 2;
            if (key == "tabOutOfPair") return 5;
            break;
        case 15:
            if (key == "reformatOnPaste") return 6;
            break;
        case 17:
            if (key == "surroundSelection") return 4;
            if (key == "backspaceUnindent") return 8;
            break;
    }
    return 9;
}
Read<SmartKeysSettings> deserialize_smart_keys_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "SmartKeysSettings", .names = kSmartKeysSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &smart_keys_settings_field_from_str};
    return read_record(value, shape, default_smart_keys_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.smart_home, read_value<bool>(field));
            case 1: return take(out.camel_humps, read_value<bool>(field));
            case 2: return take(out.pair_brackets, read_value<bool>(field));
            case 3: return take(out.pair_quotes, read_value<bool>(field));
            case 4: return take(out.surround_selection, read_value<bool>(field));
            case 5: return take(out.tab_out_of_pair, read_value<bool>(field));
            // Held as text while most members of this record are booleans, which leaves room for
            // more than an on and an off state. backspace_unindent below is read the same way, and
            // neither word is checked here.
            case 6: return take(out.reformat_on_paste, read_value<std::string>(field));
            case 7: return take(out.smart_indent, read_value<bool>(field));
            case 8: return take(out.backspace_unindent, read_value<std::string>(field));
        }
        return {};
    });
}
// The type of each member picks the write_value overload, so changing a member from bool to string
// needs no edit here, but the matching case in the reader must then ask for the new type.
Json write_value(const SmartKeysSettings& value) {
    Json out = Json::object();
    out["smartHome"] = write_value(value.smart_home);
    out["camelHumps"] = write_value(value.camel_humps);
    out["pairBrackets"] = write_value(value.pair_brackets);
    out["pairQuotes"] = write_value(value.pair_quotes);
    out["surroundSelection"] = write_value(value.surround_selection);
    out["tabOutOfPair"] = write_value(value.tab_out_of_pair);
    out["reformatOnPaste"] = write_value(value.reformat_on_paste);
    out["smartIndent"] = write_value(value.smart_indent);
    out["backspaceUnindent"] = write_value(value.backspace_unindent);
    return out;
}

CodeEditingSettings default_code_editing_settings() { return {}; }
// Three keys have 15 characters, so the length only narrows the choice: quickDocOnHover is
// compared after highlightUsages and highlightBraces and returns 3.
std::size_t code_editing_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 13:
            if (key == "quickDocDelay") return 4;
            break;
        case 14:
            if (key == "stickyLinesMax") return 6;
            break;
        case 15:
            if (key == "highlightUsages") return 0;
            if (key == "highlightBraces") return 1;
            if (key == "quickDocOnHover") return 3;
            break;
        case 18:
            if (key == "highlightSelection") return 2;
            break;
        case 19:
            if (key == "nextErrorErrorsOnly") return 5;
            break;
    }
    return 7;
}
Read<CodeEditingSettings> deserialize_code_editing_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "CodeEditingSettings", .names = kCodeEditingSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &code_editing_settings_field_from_str};
    // quick_doc_on_hover and quick_doc_delay are handled by separate cases, so giving just one of
    // them leaves the other at its default.
    return read_record(value, shape, default_code_editing_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.highlight_usages, read_value<bool>(field));
            case 1: return take(out.highlight_braces, read_value<bool>(field));
            case 2: return take(out.highlight_selection, read_value<bool>(field));
            case 3: return take(out.quick_doc_on_hover, read_value<bool>(field));
            case 4: return take(out.quick_doc_delay, read_value<std::uint32_t>(field));
            case 5: return take(out.next_error_errors_only, read_value<bool>(field));
            // A count in an unsigned 32-bit member, passed on without a cap. Together with
            // quick_doc_delay it is one of the two numbers in this record; the other five members
            // are booleans.
            case 6: return take(out.sticky_lines_max, read_value<std::uint32_t>(field));
        }
        return {};
    });
}
// Numbers of 0 are written like any other value, since no member is optional and no test precedes
// the assignments.
Json write_value(const CodeEditingSettings& value) {
    Json out = Json::object();
    out["highlightUsages"] = write_value(value.highlight_usages);
    out["highlightBraces"] = write_value(value.highlight_braces);
    out["highlightSelection"] = write_value(value.highlight_selection);
    out["quickDocOnHover"] = write_value(value.quick_doc_on_hover);
    out["quickDocDelay"] = write_value(value.quick_doc_delay);
    out["nextErrorErrorsOnly"] = write_value(value.next_error_errors_only);
    out["stickyLinesMax"] = write_value(value.sticky_lines_max);
    return out;
}

InlayHintsSettings default_inlay_hints_settings() { return {}; }
// Short common words such as types and other work as keys because this lookup sees only the keys
// of its own record. Both have five characters, so other is found on the second comparison and
// returns 2.
std::size_t inlay_hints_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 5:
            if (key == "types") return 0;
            if (key == "other") return 2;
            break;
        case 10:
            if (key == "parameters") return 1;
            break;
        case 16:
            if (key == "codeVisionUsages") return 4;
            if (key == "codeVisionAuthor") return 5;
            break;
        case 17:
            if (key == "disabledLanguages") return 3;
            break;
    }
    return 6;
}
Read<InlayHintsSettings> deserialize_inlay_hints_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "InlayHintsSettings", .names = kInlayHintsSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &inlay_hints_settings_field_from_str};
    // The list of disabled languages and the switches do not affect each other while reading. A
    // language may be listed even when all the hint kinds are off, and the list is kept as given.
    return read_record(value, shape, default_inlay_hints_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.types, read_value<bool>(field));
            case 1: return take(out.parameters, read_value<bool>(field));
            case 2: return take(out.other, read_value<bool>(field));
            case 3: return take(out.disabled_languages, read_value<std::vector<std::string>>(field));
            case 4: return take(out.code_vision_usages, read_value<bool>(field));
            case 5: return take(out.code_vision_author, read_value<bool>(field));
        }
        return {};
    });
}
// The language list keeps its key even when empty, so that reading it back replaces the default
// list with an empty one.
Json write_value(const InlayHintsSettings& value) {
    Json out = Json::object();
    out["types"] = write_value(value.types);
    out["parameters"] = write_value(value.parameters);
    out["other"] = write_value(value.other);
    out["disabledLanguages"] = write_value(value.disabled_languages);
    out["codeVisionUsages"] = write_value(value.code_vision_usages);
    out["codeVisionAuthor"] = write_value(value.code_vision_author);
    return out;
}

InlineCompletionSettings default_inline_completion_settings() { return {}; }
// enabled and pauseMs share the length 7 and give 0 and 2. onlyOnPause, which lies between them in
// the numbering, is found through its length of 11.
std::size_t inline_completion_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "enabled") return 0;
            if (key == "pauseMs") return 2;
            break;
        case 11:
            if (key == "onlyOnPause") return 1;
            break;
        case 17:
            if (key == "disabledLanguages") return 3;
            break;
    }
    return 4;
}
Read<InlineCompletionSettings> deserialize_inline_completion_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "InlineCompletionSettings", .names = kInlineCompletionSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &inline_completion_settings_field_from_str};
    // pause_ms is stored whether or not only_on_pause is true, and in either order, so the JSON
    // may list the two keys in any sequence with the same result.
    return read_record(value, shape, default_inline_completion_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.enabled, read_value<bool>(field));
            case 1: return take(out.only_on_pause, read_value<bool>(field));
            case 2: return take(out.pause_ms, read_value<std::uint32_t>(field));
            case 3: return take(out.disabled_languages, read_value<std::vector<std::string>>(field));
        }
        return {};
    });
}
// Writes the complete group, including the pause length while only_on_pause is false, so switching
// modes and back does not reset it.
Json write_value(const InlineCompletionSettings& value) {
    Json out = Json::object();
    out["enabled"] = write_value(value.enabled);
    out["onlyOnPause"] = write_value(value.only_on_pause);
    out["pauseMs"] = write_value(value.pause_ms);
    out["disabledLanguages"] = write_value(value.disabled_languages);
    return out;
}

// Members without an initialiser start as empty optionals, which is how a language entry says that
// it leaves a setting undecided.
LanguageCodeStyle default_language_code_style() { return {}; }
// Eight keys in seven length groups. tabSize maps to 3 and hardWrapAt to 5 here; keys with the
// same text also exist in EditorSettings and CodeStyleSettings, where the members are plain values
// and not optionals.
std::size_t language_code_style_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 6:
            if (key == "useTab") return 2;
            if (key == "indent") return 4;
            break;
        case 7:
            if (key == "tabSize") return 3;
            break;
        case 9:
            if (key == "formatter") return 0;
            break;
        case 10:
            if (key == "hardWrapAt") return 5;
            break;
        case 13:
            if (key == "formatterPath") return 1;
            break;
        case 19:
            if (key == "lineCommentAddSpace") return 7;
            break;
        case 24:
            if (key == "lineCommentAtFirstColumn") return 6;
            break;
    }
    return 8;
}
Read<LanguageCodeStyle> deserialize_language_code_style(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "LanguageCodeStyle", .names = kLanguageCodeStyleKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &language_code_style_field_from_str};
    // All eight reads ask for an optional, so a language entry can fix some settings and leave the
    // rest open. This reader does not fill the gaps from CodeStyleSettings: an unset hard_wrap_at
    // stays unset, and resolving it is left to the code that uses the style.
    return read_record(value, shape, default_language_code_style(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.formatter, read_value<std::optional<std::string>>(field));
            case 1: return take(out.formatter_path, read_value<std::optional<std::string>>(field));
            case 2: return take(out.use_tab, read_value<std::optional<bool>>(field));
            case 3: return take(out.tab_size, read_value<std::optional<std::uint32_t>>(field));
            case 4: return take(out.indent, read_value<std::optional<std::uint32_t>>(field));
            case 5: return take(out.hard_wrap_at, read_value<std::optional<std::uint32_t>>(field));
            case 6: return take(out.line_comment_at_first_column, read_value<std::optional<bool>>(field));
            case 7: return take(out.line_comment_add_space, read_value<std::optional<bool>>(field));
        }
        return {};
    });
}
Json write_value(const LanguageCodeStyle& value) {
    Json out = Json::object();
    if (value.formatter) out["formatter"] = write_value(*value.formatter);
    if (value.formatter_path) out["formatterPath"] = write_value(*value.formatter_path);
    if (value.use_tab) out["useTab"] = write_value(*value.use_tab);
    // Presence is what counts for numbers too. A tab_size holding 0 is written as 0 and is not
    // mistaken for an unset one, and the same goes for indent and hard_wrap_at.
    if (value.tab_size) out["tabSize"] = write_value(*value.tab_size);
    if (value.indent) out["indent"] = write_value(*value.indent);
    if (value.hard_wrap_at) out["hardWrapAt"] = write_value(*value.hard_wrap_at);
    if (value.line_comment_at_first_column) out["lineCommentAtFirstColumn"] = write_value(*value.line_comment_at_first_column);
    if (value.line_comment_add_space) out["lineCommentAddSpace"] = write_value(*value.line_comment_add_space);
    return out;
}

CodeStyleSettings default_code_style_settings() { return {}; }
// Eleven keys, of which only lengths 12 and 13 hold two each. The tag keys show how length and
// index can run in opposite directions: formatterOnTag has 14 characters and index 9,
// formatterOffTag has 15 and index 8.
std::size_t code_style_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 9:
            if (key == "languages") return 5;
            break;
        case 10:
            if (key == "hardWrapAt") return 1;
            break;
        case 11:
            if (key == "doNotFormat") return 6;
            break;
        case 12:
            if (key == "visualGuides") return 2;
            if (key == "editorconfig") return 4;
            break;
        case 13:
            if (key == "lineSeparator") return 0;
            if (key == "detectIndents") return 3;
            break;
        case 14:
            if (key == "formatterOnTag") return 9;
            break;
        case 15:
            if (key == "formatterOffTag") return 8;
            break;
        case 19:
            if (key == "formatterTagsRegexp") return 10;
            break;
        case 20:
            if (key == "formatterTagsEnabled") return 7;
            break;
    }
    return 11;
}
Read<CodeStyleSettings> deserialize_code_style_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "CodeStyleSettings", .names = kCodeStyleSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &code_style_settings_field_from_str};
    return read_record(value, shape, default_code_style_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.line_separator, read_value<std::string>(field));
            case 1: return take(out.hard_wrap_at, read_value<std::uint32_t>(field));
            // Each guide is its own number in the vector. Order and repeats are left as read,
            // since this lambda neither sorts nor removes duplicates.
            case 2: return take(out.visual_guides, read_value<std::vector<std::uint32_t>>(field));
            case 3: return take(out.detect_indents, read_value<bool>(field));
            case 4: return take(out.editorconfig, read_value<bool>(field));
            // Each entry of the map is a LanguageCodeStyle keyed by text, so these values can be
            // partial while the members around them are complete. The key texts are not checked
            // against known languages here.
            case 5: return take(out.languages, read_value<TextMap<LanguageCodeStyle>>(field));
            case 6: return take(out.do_not_format, read_value<std::vector<std::string>>(field));
            case 7: return take(out.formatter_tags_enabled, read_value<bool>(field));
            case 8: return take(out.formatter_off_tag, read_value<std::string>(field));
            case 9: return take(out.formatter_on_tag, read_value<std::string>(field));
            // A boolean, so no pattern is stored in this member. The only tag texts in the record
            // are formatter_off_tag and formatter_on_tag.
            case 10: return take(out.formatter_tags_regexp, read_value<bool>(field));
        }
        return {};
    });
}
// The record's own members are all written, but the entries under languages follow the writer of
// LanguageCodeStyle, which skips unset settings. A language entry can therefore be an empty object
// while its key remains.
Json write_value(const CodeStyleSettings& value) {
    Json out = Json::object();
    out["lineSeparator"] = write_value(value.line_separator);
    out["hardWrapAt"] = write_value(value.hard_wrap_at);
    out["visualGuides"] = write_value(value.visual_guides);
    out["detectIndents"] = write_value(value.detect_indents);
    out["editorconfig"] = write_value(value.editorconfig);
    out["languages"] = write_value(value.languages);
    out["doNotFormat"] = write_value(value.do_not_format);
    out["formatterTagsEnabled"] = write_value(value.formatter_tags_enabled);
    out["formatterOffTag"] = write_value(value.formatter_off_tag);
    out["formatterOnTag"] = write_value(value.formatter_on_tag);
    out["formatterTagsRegexp"] = write_value(value.formatter_tags_regexp);
    return out;
}

EncodingSettings default_encoding_settings() { return {}; }
// project and utf8Bom share seven characters and return 1 and 4. The digit in utf8Bom counts
// towards the length like any other character.
std::size_t encoding_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 6:
            if (key == "global") return 0;
            break;
        case 7:
            if (key == "project") return 1;
            if (key == "utf8Bom") return 4;
            break;
        case 10:
            if (key == "properties") return 2;
            break;
        case 13:
            if (key == "nativeToAscii") return 3;
            break;
    }
    return 5;
}
Read<EncodingSettings> deserialize_encoding_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "EncodingSettings", .names = kEncodingSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &encoding_settings_field_from_str};
    // The three encoding names are read as text and not verified as known encodings at this point,
    // so an unknown name only shows up where it is used.
    return read_record(value, shape, default_encoding_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.global, read_value<std::string>(field));
            case 1: return take(out.project, read_value<std::string>(field));
            case 2: return take(out.properties, read_value<std::string>(field));
            case 3: return take(out.native_to_ascii, read_value<bool>(field));
            // Text and not a boolean, unlike native_to_ascii above, so it can express more than
            // yes or no. Code using it must compare words.
            case 4: return take(out.utf8_bom, read_value<std::string>(field));
        }
        return {};
    });
}
// An empty encoding name is still written, so an empty choice and an absent key stay distinct when
// the object is read again.
Json write_value(const EncodingSettings& value) {
    Json out = Json::object();
    out["global"] = write_value(value.global);
    out["project"] = write_value(value.project);
    out["properties"] = write_value(value.properties);
    out["nativeToAscii"] = write_value(value.native_to_ascii);
    out["utf8Bom"] = write_value(value.utf8_bom);
    return out;
}

// The nested groups are built from the member initialisers, not by calling the default functions
// above. They agree while those functions only return empty braces; logic added to one of them
// would not take effect for a group created here.
EditorSettings default_editor_settings() { return {}; }
// The largest lookup, with 35 keys. Length 10 is the fullest group with seven keys, so autoImport
// is the slowest match: it is compared last, after six failures, and returns 24.
std::size_t editor_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "tabs") return 26;
            break;
        case 5:
            if (key == "inlay") return 29;
            break;
        case 7:
            if (key == "tabSize") return 3;
            if (key == "general") return 20;
            if (key == "folding") return 25;
            break;
        case 8:
            if (key == "fontSize") return 1;
            if (key == "softWrap") return 5;
            break;
        case 9:
            if (key == "ligatures") return 16;
            if (key == "smartKeys") return 27;
            if (key == "codeStyle") return 33;
            if (key == "encodings") return 34;
            break;
        case 10:
            if (key == "fontFamily") return 0;
            if (key == "lineHeight") return 2;
            // Easily mixed up with inlay in case 5. inlayHints has index 7 and is a single
            // boolean, whereas inlay has index 29 and holds the whole InlayHintsSettings record.
            if (key == "inlayHints") return 7;
            if (key == "fontWeight") return 18;
            if (key == "appearance") return 21;
            if (key == "completion") return 23;
            if (key == "autoImport") return 24;
            break;
        case 11:
            if (key == "colorScheme") return 11;
            if (key == "breadcrumbs") return 22;
            if (key == "codeEditing") return 28;
            break;
        case 12:
            if (key == "insertSpaces") return 4;
            if (key == "stickyScroll") return 8;
            if (key == "formatOnSave") return 9;
            if (key == "fallbackFont") return 17;
            break;
        case 13:
            if (key == "actionsOnSave") return 10;
            if (key == "customSchemes") return 12;
            break;
        case 14:
            if (key == "showWhitespace") return 6;
            if (key == "colorOverrides") return 13;
            if (key == "boldFontWeight") return 19;
            break;
        case 15:
            if (key == "rainbowBrackets") return 15;
            if (key == "showGutterIcons") return 32;
            break;
        case 16:
            if (key == "inlineCompletion") return 30;
            break;
        case 19:
            if (key == "gutterIconsDisabled") return 31;
            break;
        case 20:
            if (key == "semanticHighlighting") return 14;
            break;
    }
    // Indexes 0 to 34 are taken, so 35 means not found. Adding a group needs the member, a key
    // table entry, a comparison under the right length, a case in the reader, a line in the
    // writer, and a new value here.
    return 35;
}
Read<EditorSettings> deserialize_editor_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "EditorSettings", .names = kEditorSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &editor_settings_field_from_str};
    // Scalars, lists, maps and whole groups all pass through the same switch. What differs is the
    // type given to read_value, which must fit the member in that case.
    return read_record(value, shape, default_editor_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.font_family, read_value<std::string>(field));
            // Read as a double, like line_height, so fractional sizes such as 13.5 are kept and
            // not rounded to whole numbers.
            case 1: return take(out.font_size, read_value<double>(field));
            case 2: return take(out.line_height, read_value<double>(field));
            case 3: return take(out.tab_size, read_value<std::uint32_t>(field));
            case 4: return take(out.insert_spaces, read_value<bool>(field));
            case 5: return take(out.soft_wrap, read_value<bool>(field));
            case 6: return take(out.show_whitespace, read_value<bool>(field));
            case 7: return take(out.inlay_hints, read_value<bool>(field));
            case 8: return take(out.sticky_scroll, read_value<bool>(field));
            case 9: return take(out.format_on_save, read_value<bool>(field));
            case 10: return take(out.actions_on_save, read_value<std::vector<std::string>>(field));
            case 11: return take(out.color_scheme, read_value<std::string>(field));
            case 12: return take(out.custom_schemes, read_value<TextMap<CustomColorScheme>>(field));
            // Two levels of text keys lead to one TextAttributesOverride. The inner map has the
            // same type as the attributes of a custom scheme, so overrides have the same form in
            // both places.
            case 13: return take(out.color_overrides, read_value<TextMap<TextMap<TextAttributesOverride>>>(field));
            case 14: return take(out.semantic_highlighting, read_value<bool>(field));
            case 15: return take(out.rainbow_brackets, read_value<bool>(field));
            case 16: return take(out.ligatures, read_value<bool>(field));
            case 17: return take(out.fallback_font, read_value<std::string>(field));
            // A 16-bit member, so the largest weight it can hold is 65535; the other whole numbers
            // in this record and its groups use 32 bits. bold_font_weight has the same limit.
            case 18: return take(out.font_weight, read_value<std::uint16_t>(field));
            case 19: return take(out.bold_font_weight, read_value<std::uint16_t>(field));
            // From here to index 30, and again for 33 and 34, a member is a whole group.
            // read_value receives only the JSON of that group and not the current out.general, so
            // keys missing inside a group cannot be filled in from the outer record.
            case 20: return take(out.general, read_value<EditorGeneralSettings>(field));
            case 21: return take(out.appearance, read_value<EditorAppearanceSettings>(field));
            case 22: return take(out.breadcrumbs, read_value<BreadcrumbsSettings>(field));
            case 23: return take(out.completion, read_value<CompletionSettings>(field));
            case 24: return take(out.auto_import, read_value<AutoImportSettings>(field));
            case 25: return take(out.folding, read_value<FoldingSettings>(field));
            case 26: return take(out.tabs, read_value<EditorTabsSettings>(field));
            case 27: return take(out.smart_keys, read_value<SmartKeysSettings>(field));
            case 28: return take(out.code_editing, read_value<CodeEditingSettings>(field));
            case 29: return take(out.inlay, read_value<InlayHintsSettings>(field));
            case 30: return take(out.inline_completion, read_value<InlineCompletionSettings>(field));
            case 31: return take(out.gutter_icons_disabled, read_value<std::vector<std::string>>(field));
            case 32: return take(out.show_gutter_icons, read_value<bool>(field));
            case 33: return take(out.code_style, read_value<CodeStyleSettings>(field));
            case 34: return take(out.encodings, read_value<EncodingSettings>(field));
        }
        return {};
    });
}
// Writes the full tree, one key per member. The type of each member selects the write_value
// overload, so a new group needs its own writer declared before this function can pass it on.
Json write_value(const EditorSettings& value) {
    Json out = Json::object();
    out["fontFamily"] = write_value(value.font_family);
    out["fontSize"] = write_value(value.font_size);
    out["lineHeight"] = write_value(value.line_height);
    out["tabSize"] = write_value(value.tab_size);
    out["insertSpaces"] = write_value(value.insert_spaces);
    out["softWrap"] = write_value(value.soft_wrap);
    out["showWhitespace"] = write_value(value.show_whitespace);
    out["inlayHints"] = write_value(value.inlay_hints);
    out["stickyScroll"] = write_value(value.sticky_scroll);
    out["formatOnSave"] = write_value(value.format_on_save);
    out["actionsOnSave"] = write_value(value.actions_on_save);
    out["colorScheme"] = write_value(value.color_scheme);
    // Each scheme in this map is written with its name, parent and attributes, which is the
    // complete set its reader insists on. Dropping one of them would make the saved settings fail
    // to load.
    out["customSchemes"] = write_value(value.custom_schemes);
    out["colorOverrides"] = write_value(value.color_overrides);
    out["semanticHighlighting"] = write_value(value.semantic_highlighting);
    out["rainbowBrackets"] = write_value(value.rainbow_brackets);
    out["ligatures"] = write_value(value.ligatures);
    out["fallbackFont"] = write_value(value.fallback_font);
    out["fontWeight"] = write_value(value.font_weight);
    out["boldFontWeight"] = write_value(value.bold_font_weight);
    out["general"] = write_value(value.general);
    out["appearance"] = write_value(value.appearance);
    out["breadcrumbs"] = write_value(value.breadcrumbs);
    out["completion"] = write_value(value.completion);
    out["autoImport"] = write_value(value.auto_import);
    out["folding"] = write_value(value.folding);
    out["tabs"] = write_value(value.tabs);
    out["smartKeys"] = write_value(value.smart_keys);
    out["codeEditing"] = write_value(value.code_editing);
    // Holds the record, while inlayHints above holds the boolean. Swapping the two members would
    // still compile, since overloads exist for both types, but the reader would then find the
    // wrong kind of value under each key.
    out["inlay"] = write_value(value.inlay);
    out["inlineCompletion"] = write_value(value.inline_completion);
    out["gutterIconsDisabled"] = write_value(value.gutter_icons_disabled);
    out["showGutterIcons"] = write_value(value.show_gutter_icons);
    out["codeStyle"] = write_value(value.code_style);
    out["encodings"] = write_value(value.encodings);
    return out;
}

}  // namespace tarnwick::editor::settings
