/*
 * Converts the general, date format, notification, GitHub, toolbar and appearance settings to and
 * from JSON, along with the text form of the OpenProjectIn enum. Reading a record runs from
 * read_record through a key lookup to a callback, which fills one field for each index it is
 * given, starting from the default record. Records nest: general settings hold a date format,
 * notification settings a map of groups, and appearance settings an optional toolbar. Two fields,
 * openProjectIn and zoom, are read by dedicated functions in place of the generic read_value.
 */
#include "settings/generated/general.h"

#include "settings/hooks.h"

namespace tarnwick::editor::settings {

// Uses the enumerator's number as a plain array index with no range check, so the value must be a
// declared enumerator and the names table must list its texts in enumerator order. Reordering one
// without the other would change which text each value gets.
std::string_view to_text(OpenProjectIn value) { return kOpenProjectInNames[static_cast<std::size_t>(value)]; }
// Goes the opposite way through the same names table as to_text. The optional return type lets a
// caller tell text without a matching enumerator from a real value.
std::optional<OpenProjectIn> open_project_in_from_text(std::string_view text) { return enum_from_text<OpenProjectIn>(text, kOpenProjectInNames); }
// Takes JSON and reports through Read, unlike the optional-returning function above. The
// openProjectIn field of GeneralSettings does not use this reader; see case 6 of its callback.
Read<OpenProjectIn> read_open_project_in(const Json& value) { return read_enum<OpenProjectIn>(value, kOpenProjectInNames); }

DateFormatSettings default_date_format_settings() { return {}; }
// Sizes 6, 7, 9 and 14 are the only ones that lead to a compare. A key of any other length, the
// empty one included, goes straight to the final return.
std::size_t date_format_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 6:
            if (key == "pretty") return 3;
            break;
        case 7:
            if (key == "pattern") return 1;
            break;
        case 9:
            if (key == "use24Hour") return 2;
            break;
        case 14:
            if (key == "overrideSystem") return 0;
            break;
    }
    // One more than the highest index, 3, so it cannot be confused with a real field.
    return 4;
}
Read<DateFormatSettings> deserialize_date_format_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "DateFormatSettings", .names = kDateFormatSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &date_format_settings_field_from_str};
    // The callback captures nothing and works only through its arguments: out is the record being
    // filled, index selects the member, and field is that member's JSON. The Read<void> that take
    // returns is passed straight back, so the outcome of storing a field reaches read_record.
    return read_record(value, shape, default_date_format_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.override_system, read_value<bool>(field));
            case 1: return take(out.pattern, read_value<std::string>(field));
            case 2: return take(out.use24_hour, read_value<bool>(field));
            case 3: return take(out.pretty, read_value<bool>(field));
        }
        return {};
    });
}
// The key strings follow the JSON spelling and not the member names: use24_hour is stored as
// "use24Hour". The lookup compares exactly, so that spelling has to stay the same on both sides.
Json write_value(const DateFormatSettings& value) {
    Json out = Json::object();
    out["overrideSystem"] = write_value(value.override_system);
    out["pattern"] = write_value(value.pattern);
    out["use24Hour"] = write_value(value.use24_hour);
    out["pretty"] = write_value(value.pretty);
    return out;
}

GeneralSettings default_general_settings() { return {}; }
// Several lengths here are shared, so the length alone does not identify a field. For
// "confirmExit", size 11 selects the case, the compare with "idleSeconds" fails, and the next one
// returns 2.
std::size_t general_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 10:
            if (key == "saveOnIdle") return 0;
            if (key == "dateFormat") return 3;
            break;
        case 11:
            if (key == "idleSeconds") return 1;
            if (key == "confirmExit") return 2;
            if (key == "projectName") return 8;
            break;
        case 13:
            if (key == "powerSaveMode") return 4;
            if (key == "openProjectIn") return 6;
            break;
        case 17:
            if (key == "reopenLastProject") return 5;
            break;
        case 23:
            if (key == "defaultProjectDirectory") return 7;
            break;
    }
    // Nine fields take 0 to 8, which leaves 9 for a key that matched nothing; the callback has no
    // case for it.
    return 9;
}
Read<GeneralSettings> deserialize_general_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "GeneralSettings", .names = kGeneralSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &general_settings_field_from_str};
    return read_record(value, shape, default_general_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.save_on_idle, read_value<bool>(field));
            // Read as an unsigned 32-bit count, so the member cannot hold a negative number of
            // seconds.
            case 1: return take(out.idle_seconds, read_value<std::uint32_t>(field));
            case 2: return take(out.confirm_exit, read_value<bool>(field));
            // Nested record: its JSON is a complete DateFormatSettings value with its own keys and
            // indices, unrelated to the numbers in this switch.
            case 3: return take(out.date_format, read_value<DateFormatSettings>(field));
            case 4: return take(out.power_save_mode, read_value<bool>(field));
            case 5: return take(out.reopen_last_project, read_value<bool>(field));
            // Uses a special reader where the neighbouring fields use read_value. Swapping in the
            // read_open_project_in defined above would change how this field is read, so keep the
            // call when editing the switch.
            case 6: return take(out.open_project_in, read_open_project_in_or_ask(field));
            // The optional keeps an unset directory distinct from one set to an empty string.
            case 7: return take(out.default_project_directory, read_value<std::optional<std::string>>(field));
            case 8: return take(out.project_name, read_value<std::string>(field));
        }
        return {};
    });
}
// Emits all nine fields whatever their values. The optional directory is no exception: its key is
// assigned even when the member holds nothing.
Json write_value(const GeneralSettings& value) {
    Json out = Json::object();
    out["saveOnIdle"] = write_value(value.save_on_idle);
    out["idleSeconds"] = write_value(value.idle_seconds);
    out["confirmExit"] = write_value(value.confirm_exit);
    out["dateFormat"] = write_value(value.date_format);
    out["powerSaveMode"] = write_value(value.power_save_mode);
    out["reopenLastProject"] = write_value(value.reopen_last_project);
    // The enum must be written in a form that read_open_project_in_or_ask accepts, or a saved
    // choice would not load back as the same value.
    out["openProjectIn"] = write_value(value.open_project_in);
    out["defaultProjectDirectory"] = write_value(value.default_project_directory);
    out["projectName"] = write_value(value.project_name);
    return out;
}

NotificationGroupSettings default_notification_group_settings() { return {}; }
// Only "log" and "display" match, giving 1 and 0. The result 2 means no field.
std::size_t notification_group_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "log") return 1;
            break;
        case 7:
            if (key == "display") return 0;
            break;
    }
    return 2;
}
Read<NotificationGroupSettings> deserialize_notification_group_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "NotificationGroupSettings", .names = kNotificationGroupSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &notification_group_settings_field_from_str};
    return read_record(value, shape, default_notification_group_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            // The display mode is kept as free text, not as an enum, so the string type itself
            // does not limit it to known modes.
            case 0: return take(out.display, read_value<std::string>(field));
            case 1: return take(out.log, read_value<bool>(field));
        }
        return {};
    });
}
Json write_value(const NotificationGroupSettings& value) {
    Json out = Json::object();
    out["display"] = write_value(value.display);
    out["log"] = write_value(value.log);
    return out;
}

NotificationSettings default_notification_settings() { return {}; }
// The three keys all differ in length, so each case needs a single compare. "sounds" has 6
// characters, is checked against "groups" alone, and ends at 3.
std::size_t notification_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 5:
            if (key == "sound") return 1;
            break;
        case 6:
            if (key == "groups") return 2;
            break;
        case 8:
            if (key == "balloons") return 0;
            break;
    }
    return 3;
}
Read<NotificationSettings> deserialize_notification_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "NotificationSettings", .names = kNotificationSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &notification_settings_field_from_str};
    return read_record(value, shape, default_notification_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.balloons, read_value<bool>(field));
            case 1: return take(out.sound, read_value<bool>(field));
            // Each entry pairs a text key with a full NotificationGroupSettings record, so the
            // group reader must stay in step with what this field stores. The group names are data
            // and do not pass through the lookup above.
            case 2: return take(out.groups, read_value<TextMap<NotificationGroupSettings>>(field));
        }
        return {};
    });
}
Json write_value(const NotificationSettings& value) {
    Json out = Json::object();
    out["balloons"] = write_value(value.balloons);
    out["sound"] = write_value(value.sound);
    // Written as one value under a single key, so the entries stay inside "groups" and do not mix
    // with the record's own keys.
    out["groups"] = write_value(value.groups);
    return out;
}

GithubSettings default_github_settings() { return {}; }
// The single-field form of the lookup: only the exact 14-character key gives 0, and anything else
// gives 1. The switch keeps the same shape as the larger records, so another field needs a new
// case here and in the callback.
std::size_t github_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 14:
            if (key == "autoMarkViewed") return 0;
            break;
    }
    return 1;
}
Read<GithubSettings> deserialize_github_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "GithubSettings", .names = kGithubSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &github_settings_field_from_str};
    return read_record(value, shape, default_github_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.auto_mark_viewed, read_value<bool>(field));
        }
        // With one field, every index but 0 ends here, including the lookup's 1.
        return {};
    });
}
Json write_value(const GithubSettings& value) {
    Json out = Json::object();
    out["autoMarkViewed"] = write_value(value.auto_mark_viewed);
    return out;
}

MainToolbarSettings default_main_toolbar_settings() { return {}; }
// The three key lengths 4, 5 and 6 are distinct. "right" gives 1, while "Right" reaches the same
// case, fails the compare and gives 3.
std::size_t main_toolbar_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "left") return 0;
            break;
        case 5:
            if (key == "right") return 1;
            break;
        case 6:
            if (key == "hidden") return 2;
            break;
    }
    return 3;
}
Read<MainToolbarSettings> deserialize_main_toolbar_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "MainToolbarSettings", .names = kMainToolbarSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &main_toolbar_settings_field_from_str};
    // All three members are string lists of the same type, so swapping two cases would still
    // compile yet put the left items on the right. Check the numbers against the lookup whenever
    // either changes.
    return read_record(value, shape, default_main_toolbar_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.left, read_value<std::vector<std::string>>(field));
            case 1: return take(out.right, read_value<std::vector<std::string>>(field));
            case 2: return take(out.hidden, read_value<std::vector<std::string>>(field));
        }
        return {};
    });
}
Json write_value(const MainToolbarSettings& value) {
    Json out = Json::object();
    out["left"] = write_value(value.left);
    out["right"] = write_value(value.right);
    out["hidden"] = write_value(value.hidden);
    return out;
}

AppearanceSettings default_appearance_settings() { return {}; }
// Result numbers are not in source order, because cases are sorted by key length while indices
// follow the callback's switch. "zoom" comes first with 7 and "theme" second with 0. Find a field
// by its number, not by its place in this list.
std::size_t appearance_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "zoom") return 7;
            break;
        case 5:
            if (key == "theme") return 0;
            break;
        case 6:
            if (key == "accent") return 1;
            if (key == "locale") return 3;
            break;
        case 9:
            if (key == "menuIcons") return 18;
            break;
        case 10:
            if (key == "uiFontSize") return 2;
            if (key == "syncWithOs") return 4;
            break;
        case 11:
            if (key == "compactMode") return 14;
            if (key == "mainToolbar") return 27;
            break;
        case 12:
            if (key == "uiFontFamily") return 9;
            break;
        case 13:
            if (key == "useCustomFont") return 8;
            if (key == "mainMenuStyle") return 19;
            break;
        case 14:
            if (key == "uiFontFallback") return 10;
            if (key == "redGreenVision") return 12;
            if (key == "dndWithAltOnly") return 17;
            break;
        case 15:
            if (key == "fullPathInTitle") return 15;
            if (key == "ideAntialiasing") return 20;
            break;
        case 16:
            if (key == "statusBarWidgets") return 26;
            break;
        case 18:
            // The most crowded length: four keys have 18 characters. "showToolWindowBars" fails
            // three compares before it returns 22, and the result does not depend on the order of
            // the tests because the keys differ.
            if (key == "preferredDarkTheme") return 6;
            if (key == "contrastScrollbars") return 11;
            if (key == "editorAntialiasing") return 21;
            if (key == "showToolWindowBars") return 22;
            break;
        case 19:
            if (key == "preferredLightTheme") return 5;
            if (key == "showToolWindowNames") return 23;
            break;
        case 20:
            if (key == "showToolWindowBadges") return 24;
            break;
        case 21:
            if (key == "widescreenToolWindows") return 25;
            break;
        case 22:
            if (key == "projectColorsInToolbar") return 16;
            break;
        case 29:
            if (key == "differentToolWindowBackground") return 13;
            break;
    }
    // Indices 0 to 27 are taken, so 28 marks an unmatched key. It has to rise with every field
    // added at the end.
    return 28;
}
Read<AppearanceSettings> deserialize_appearance_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "AppearanceSettings", .names = kAppearanceSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &appearance_settings_field_from_str};
    return read_record(value, shape, default_appearance_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.theme, read_value<std::string>(field));
            case 1: return take(out.accent, read_value<std::string>(field));
            // The font size is floating point, so a fractional size such as 12.5 can be held
            // without rounding to a whole number.
            case 2: return take(out.ui_font_size, read_value<double>(field));
            case 3: return take(out.locale, read_value<std::string>(field));
            case 4: return take(out.sync_with_os, read_value<bool>(field));
            case 5: return take(out.preferred_light_theme, read_value<std::string>(field));
            case 6: return take(out.preferred_dark_theme, read_value<std::string>(field));
            // Zoom is read by deserialize_zoom and not by read_value, so any rule that function
            // applies would be lost if this line were made to look like its neighbours.
            case 7: return take(out.zoom, deserialize_zoom(field));
            case 8: return take(out.use_custom_font, read_value<bool>(field));
            case 9: return take(out.ui_font_family, read_value<std::string>(field));
            case 10: return take(out.ui_font_fallback, read_value<std::string>(field));
            case 11: return take(out.contrast_scrollbars, read_value<bool>(field));
            case 12: return take(out.red_green_vision, read_value<bool>(field));
            case 13: return take(out.different_tool_window_background, read_value<bool>(field));
            case 14: return take(out.compact_mode, read_value<bool>(field));
            case 15: return take(out.full_path_in_title, read_value<bool>(field));
            case 16: return take(out.project_colors_in_toolbar, read_value<bool>(field));
            case 17: return take(out.dnd_with_alt_only, read_value<bool>(field));
            case 18: return take(out.menu_icons, read_value<bool>(field));
            case 19: return take(out.main_menu_style, read_value<std::string>(field));
            case 20: return take(out.ide_antialiasing, read_value<std::string>(field));
            case 21: return take(out.editor_antialiasing, read_value<std::string>(field));
            case 22: return take(out.show_tool_window_bars, read_value<bool>(field));
            case 23: return take(out.show_tool_window_names, read_value<bool>(field));
            case 24: return take(out.show_tool_window_badges, read_value<bool>(field));
            case 25: return take(out.widescreen_tool_windows, read_value<bool>(field));
            // Maps text keys to booleans, which means a widget can be absent as well as true or
            // false. Code that uses the map has to decide what an absent entry means.
            case 26: return take(out.status_bar_widgets, read_value<TextMap<bool>>(field));
            // An empty optional means no toolbar layout is held, which differs from a layout whose
            // three lists are empty. Keep the optional so that the two states remain
            // distinguishable.
            case 27: return take(out.main_toolbar, read_value<std::optional<MainToolbarSettings>>(field));
        }
        return {};
    });
}
// Members are assigned in index order, 0 to 27, which makes it easy to check this list against the
// callback. Nothing is skipped for being equal to its default.
Json write_value(const AppearanceSettings& value) {
    Json out = Json::object();
    out["theme"] = write_value(value.theme);
    out["accent"] = write_value(value.accent);
    out["uiFontSize"] = write_value(value.ui_font_size);
    out["locale"] = write_value(value.locale);
    out["syncWithOs"] = write_value(value.sync_with_os);
    out["preferredLightTheme"] = write_value(value.preferred_light_theme);
    out["preferredDarkTheme"] = write_value(value.preferred_dark_theme);
    // Reading goes through deserialize_zoom but writing uses the write_value overload for the
    // member's type, so that output must be something deserialize_zoom can take back.
    out["zoom"] = write_value(value.zoom);
    out["useCustomFont"] = write_value(value.use_custom_font);
    out["uiFontFamily"] = write_value(value.ui_font_family);
    out["uiFontFallback"] = write_value(value.ui_font_fallback);
    out["contrastScrollbars"] = write_value(value.contrast_scrollbars);
    out["redGreenVision"] = write_value(value.red_green_vision);
    out["differentToolWindowBackground"] = write_value(value.different_tool_window_background);
    out["compactMode"] = write_value(value.compact_mode);
    out["fullPathInTitle"] = write_value(value.full_path_in_title);
    out["projectColorsInToolbar"] = write_value(value.project_colors_in_toolbar);
    out["dndWithAltOnly"] = write_value(value.dnd_with_alt_only);
    out["menuIcons"] = write_value(value.menu_icons);
    out["mainMenuStyle"] = write_value(value.main_menu_style);
    out["ideAntialiasing"] = write_value(value.ide_antialiasing);
    out["editorAntialiasing"] = write_value(value.editor_antialiasing);
    out["showToolWindowBars"] = write_value(value.show_tool_window_bars);
    out["showToolWindowNames"] = write_value(value.show_tool_window_names);
    out["showToolWindowBadges"] = write_value(value.show_tool_window_badges);
    out["widescreenToolWindows"] = write_value(value.widescreen_tool_windows);
    out["statusBarWidgets"] = write_value(value.status_bar_widgets);
    // The key is assigned even when the optional is empty, so the reader has to cope with the form
    // write_value gives an empty optional.
    out["mainToolbar"] = write_value(value.main_toolbar);
    return out;
}

}  // namespace tarnwick::editor::settings
