/*
 * Converts the terminal settings record between JSON and its C++ struct, along with the cursor
 * shape enum that one of its fields uses. A key is looked up to get a field number, the number
 * selects the member and its reader, and the value lands in a struct that began with defaults.
 * Three numeric fields go through a reader that takes a lower and an upper bound. The writer emits
 * the same camelCase keys that the lookup accepts.
 */
#include "settings/generated/terminal.h"

#include "settings/hooks.h"

namespace tarnwick::editor::settings {

// The enum value is used directly as an index, without a bounds check. The enumerators must
// therefore run from 0 in the same order as kCursorShapeNames, and a value cast from an arbitrary
// integer must not be passed in. Reordering one side alone would give the wrong name.
std::string_view to_text(CursorShape value) { return kCursorShapeNames[static_cast<std::size_t>(value)]; }
// The reverse of to_text over the same name table, with an optional result for text that may not
// name a shape. read_cursor_shape also uses that table but starts from JSON and reports through
// Read.
std::optional<CursorShape> cursor_shape_from_text(std::string_view text) { return enum_from_text<CursorShape>(text, kCursorShapeNames); }
Read<CursorShape> read_cursor_shape(const Json& value) { return read_enum<CursorShape>(value, kCursorShapeNames); }

TerminalSettings default_terminal_settings() { return {}; }
// Narrows by length, then compares exactly. `cursorBlink` has 11 characters, so it is tested
// against the names in that group until it matches and gives 15. Fields are numbered 0 to 21, and
// 22 stands for a key that is not known.
std::size_t terminal_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "env") return 1;
            break;
        case 7:
            if (key == "tabName") return 3;
            break;
        case 8:
            if (key == "fontSize") return 18;
            break;
        case 9:
            if (key == "shellPath") return 2;
            break;
        case 10:
            if (key == "fontFamily") return 17;
            if (key == "lineHeight") return 19;
            break;
        case 11:
            if (key == "audibleBell") return 4;
            if (key == "closeOnExit") return 5;
            if (key == "cursorShape") return 14;
            if (key == "cursorBlink") return 15;
            if (key == "columnWidth") return 21;
            break;
        case 12:
            if (key == "optionAsMeta") return 13;
            break;
        case 13:
            if (key == "useEditorFont") return 16;
            break;
        case 14:
            if (key == "startDirectory") return 0;
            if (key == "mouseReporting") return 6;
            if (key == "escapeToEditor") return 9;
            break;
        case 15:
            if (key == "copyOnSelection") return 7;
            break;
        case 16:
            if (key == "shellIntegration") return 11;
            break;
        case 18:
            if (key == "pasteOnMiddleClick") return 8;
            if (key == "fallbackFontFamily") return 20;
            break;
        case 19:
            if (key == "highlightHyperlinks") return 12;
            break;
        case 20:
            if (key == "overrideIdeShortcuts") return 10;
            break;
    }
    return 22;
}
Read<TerminalSettings> deserialize_terminal_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "TerminalSettings", .names = kTerminalSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &terminal_settings_field_from_str};
    // The numbers must stay in step with terminal_settings_field_from_str. Cases 4 to 13 all read
    // a bool, so the compiler would not notice two of them being exchanged; the settings would
    // simply swap meaning.
    return read_record(value, shape, default_terminal_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.start_directory, read_value<std::string>(field));
            case 1: return take(out.env, read_value<TextMap<std::string>>(field));
            case 2: return take(out.shell_path, read_value<std::string>(field));
            case 3: return take(out.tab_name, read_value<std::string>(field));
            case 4: return take(out.audible_bell, read_value<bool>(field));
            case 5: return take(out.close_on_exit, read_value<bool>(field));
            case 6: return take(out.mouse_reporting, read_value<bool>(field));
            case 7: return take(out.copy_on_selection, read_value<bool>(field));
            case 8: return take(out.paste_on_middle_click, read_value<bool>(field));
            case 9: return take(out.escape_to_editor, read_value<bool>(field));
            case 10: return take(out.override_ide_shortcuts, read_value<bool>(field));
            case 11: return take(out.shell_integration, read_value<bool>(field));
            case 12: return take(out.highlight_hyperlinks, read_value<bool>(field));
            case 13: return take(out.option_as_meta, read_value<bool>(field));
            // The enum is read by its own type rather than as a string, so the struct holds a
            // CursorShape and not unchecked text.
            case 14: return take(out.cursor_shape, read_value<CursorShape>(field));
            case 15: return take(out.cursor_blink, read_value<bool>(field));
            case 16: return take(out.use_editor_font, read_value<bool>(field));
            case 17: return take(out.font_family, read_value<std::string>(field));
            // The bounds are template arguments, fixed at compile time: 6.0 to 72.0 for the font
            // size, 0.5 to 3.0 for the line height and 0.5 to 2.0 for the column width. A default
            // for one of these members should lie inside its range, because defaults do not pass
            // through this reader.
            case 18: return take(out.font_size, deserialize_f64_in_range<6.0, 72.0>(field));
            case 19: return take(out.line_height, deserialize_f64_in_range<0.5, 3.0>(field));
            case 20: return take(out.fallback_font_family, read_value<std::string>(field));
            case 21: return take(out.column_width, deserialize_f64_in_range<0.5, 2.0>(field));
        }
        return {};
    });
}
// No range is applied on this side. A font size of 100 set in memory would be handed on as it is
// and would meet the limit of 72 only when the output is read again.
Json write_value(const TerminalSettings& value) {
    Json out = Json::object();
    out["startDirectory"] = write_value(value.start_directory);
    out["env"] = write_value(value.env);
    out["shellPath"] = write_value(value.shell_path);
    out["tabName"] = write_value(value.tab_name);
    out["audibleBell"] = write_value(value.audible_bell);
    out["closeOnExit"] = write_value(value.close_on_exit);
    out["mouseReporting"] = write_value(value.mouse_reporting);
    out["copyOnSelection"] = write_value(value.copy_on_selection);
    out["pasteOnMiddleClick"] = write_value(value.paste_on_middle_click);
    out["escapeToEditor"] = write_value(value.escape_to_editor);
    out["overrideIdeShortcuts"] = write_value(value.override_ide_shortcuts);
    out["shellIntegration"] = write_value(value.shell_integration);
    out["highlightHyperlinks"] = write_value(value.highlight_hyperlinks);
    out["optionAsMeta"] = write_value(value.option_as_meta);
    // Goes out through the write_value overload for the type of this member, so its result has to
    // be something that the CursorShape reader in case 14 accepts.
    out["cursorShape"] = write_value(value.cursor_shape);
    out["cursorBlink"] = write_value(value.cursor_blink);
    out["useEditorFont"] = write_value(value.use_editor_font);
    out["fontFamily"] = write_value(value.font_family);
    out["fontSize"] = write_value(value.font_size);
    out["lineHeight"] = write_value(value.line_height);
    out["fallbackFontFamily"] = write_value(value.fallback_font_family);
    out["columnWidth"] = write_value(value.column_width);
    return out;
}

}  // namespace tarnwick::editor::settings
