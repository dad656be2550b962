/*
 * Converts the top-level settings record, and the custom keymap record nested in it, between JSON
 * and C++ structs. Reading starts from a default-built struct, maps a key to a field number, and
 * uses that number to pick the member and the type to read. Writing goes the other way and builds
 * an object with the same camelCase keys. The key lookup, the numbered cases in the read callback
 * and the keys in the writer form one contract, so adding or renaming a field means changing them
 * together.
 */
#include "settings/generated/root.h"

namespace tarnwick::editor::settings {

// The empty braces value-initialize the struct, so any defaults come from the member initializers
// in its definition. Changing a default there also changes the starting value for reading.
CustomKeymap default_custom_keymap() { return {}; }
// Switching on the length first means a key is compared only with names of its own size. `parent`
// has 6 characters and gives 1; `Parent` also reaches that case but fails the case-sensitive
// comparison, breaks out and gives 3, the number for no match.
std::size_t custom_keymap_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "name") return 0;
            break;
        case 6:
            if (key == "parent") return 1;
            break;
        case 9:
            if (key == "overrides") return 2;
            break;
    }
    return 3;
}
Read<CustomKeymap> deserialize_custom_keymap(const Json& value) {
    // The shape is static, so it is built once, on the first call, and shared by later ones. It
    // holds a pointer to the lookup function above, which ties the numbers that function returns
    // to the cases in the callback below.
    static const app::RecordReader::Shape shape{.record = "CustomKeymap", .names = kCustomKeymapKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &custom_keymap_field_from_str};
    // The case numbers must agree with custom_keymap_field_from_str. Name and parent are both
    // strings, so swapping cases 0 and 1 would still compile and would silently store each value
    // in the other member.
    return read_record(value, shape, default_custom_keymap(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.name, read_value<std::string>(field));
            case 1: return take(out.parent, read_value<std::string>(field));
            case 2: return take(out.overrides, read_value<TextMap<std::vector<std::string>>>(field));
        }
        // Reached for a number without a case. The empty result is a success, so such a field
        // leaves the struct unchanged and raises no error here.
        return {};
    });
}
// The three keys are written whatever the members hold, so an empty parent or an empty overrides
// map still appears in the output.
Json write_value(const CustomKeymap& value) {
    Json out = Json::object();
    out["name"] = write_value(value.name);
    out["parent"] = write_value(value.parent);
    out["overrides"] = write_value(value.overrides);
    return out;
}

Settings default_settings() { return {}; }
// The numbers follow the order of the cases in deserialize_settings, not the order of this switch,
// which is grouped by key length. For example `ssh` is tested in the first group but gives 21. The
// 26 fields use 0 to 25, which leaves 26 for an unknown key; a new field takes 26 and moves that
// fallback to 27.
std::size_t settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "vcs") return 11;
            if (key == "run") return 14;
            if (key == "ssh") return 21;
            break;
        case 5:
            if (key == "files") return 6;
            if (key == "proxy") return 8;
            if (key == "tools") return 16;
            if (key == "cmake") return 24;
            break;
        case 6:
            if (key == "editor") return 2;
            if (key == "keymap") return 3;
            if (key == "github") return 25;
            break;
        case 7:
            if (key == "general") return 0;
            if (key == "console") return 12;
            break;
        case 8:
            if (key == "debugger") return 13;
            if (key == "spelling") return 19;
            if (key == "terminal") return 20;
            break;
        case 9:
            if (key == "languages") return 9;
            break;
        case 10:
            if (key == "appearance") return 1;
            if (key == "deployment") return 22;
            if (key == "runTargets") return 23;
            break;
        case 11:
            if (key == "inspections") return 18;
            break;
        case 13:
            // Three keys share the length 13, so each needs its own comparison. A new key must go
            // under the case for its exact character count, or it can never match.
            if (key == "customKeymaps") return 5;
            if (key == "notifications") return 7;
            if (key == "externalTools") return 15;
            break;
        case 15:
            if (key == "keymapOverrides") return 4;
            if (key == "languageServers") return 17;
            break;
        case 16:
            if (key == "projectStructure") return 10;
            break;
    }
    return 26;
}
Read<Settings> deserialize_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "Settings", .names = kSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &settings_field_from_str};
    // Most cases read a nested settings struct, so an error deep inside one section travels back
    // through the same Read result as an error in a plain field such as keymap.
    return read_record(value, shape, default_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.general, read_value<GeneralSettings>(field));
            case 1: return take(out.appearance, read_value<AppearanceSettings>(field));
            case 2: return take(out.editor, read_value<EditorSettings>(field));
            case 3: return take(out.keymap, read_value<std::string>(field));
            // Uses the same map type as the overrides of a CustomKeymap, from a name to a list of
            // strings. These entries sit directly in the settings, while case 5 holds whole named
            // keymaps.
            case 4: return take(out.keymap_overrides, read_value<TextMap<std::vector<std::string>>>(field));
            case 5: return take(out.custom_keymaps, read_value<TextMap<CustomKeymap>>(field));
            case 6: return take(out.files, read_value<FileSettings>(field));
            case 7: return take(out.notifications, read_value<NotificationSettings>(field));
            case 8: return take(out.proxy, read_value<ProxySettings>(field));
            case 9: return take(out.languages, read_value<LanguagesSettings>(field));
            case 10: return take(out.project_structure, read_value<ProjectStructureSettings>(field));
            case 11: return take(out.vcs, read_value<VcsSettings>(field));
            case 12: return take(out.console, read_value<ConsoleSettings>(field));
            case 13: return take(out.debugger, read_value<DebuggerSettings>(field));
            case 14: return take(out.run, read_value<RunSettings>(field));
            case 15: return take(out.external_tools, read_value<std::vector<ExternalTool>>(field));
            case 16: return take(out.tools, read_value<TextMap<ToolSettings>>(field));
            case 17: return take(out.language_servers, read_value<TextMap<LanguageServerSettings>>(field));
            case 18: return take(out.inspections, read_value<InspectionSettings>(field));
            case 19: return take(out.spelling, read_value<SpellingSettings>(field));
            case 20: return take(out.terminal, read_value<TerminalSettings>(field));
            case 21: return take(out.ssh, read_value<SshSettings>(field));
            case 22: return take(out.deployment, read_value<DeploymentSettings>(field));
            case 23: return take(out.run_targets, read_value<std::vector<RunTarget>>(field));
            case 24: return take(out.cmake, read_value<CMakeSettings>(field));
            case 25: return take(out.github, read_value<GithubSettings>(field));
        }
        return {};
    });
}
// Member names are snake_case but the keys are camelCase, and the spelling must match
// settings_field_from_str exactly. If `runTargets` were written as `run_targets`, the lookup would
// give 26 instead of 23 when the output is read again.
Json write_value(const Settings& value) {
    Json out = Json::object();
    out["general"] = write_value(value.general);
    out["appearance"] = write_value(value.appearance);
    out["editor"] = write_value(value.editor);
    out["keymap"] = write_value(value.keymap);
    out["keymapOverrides"] = write_value(value.keymap_overrides);
    out["customKeymaps"] = write_value(value.custom_keymaps);
    out["files"] = write_value(value.files);
    out["notifications"] = write_value(value.notifications);
    out["proxy"] = write_value(value.proxy);
    out["languages"] = write_value(value.languages);
    out["projectStructure"] = write_value(value.project_structure);
    out["vcs"] = write_value(value.vcs);
    out["console"] = write_value(value.console);
    out["debugger"] = write_value(value.debugger);
    out["run"] = write_value(value.run);
    out["externalTools"] = write_value(value.external_tools);
    out["tools"] = write_value(value.tools);
    out["languageServers"] = write_value(value.language_servers);
    out["inspections"] = write_value(value.inspections);
    out["spelling"] = write_value(value.spelling);
    out["terminal"] = write_value(value.terminal);
    out["ssh"] = write_value(value.ssh);
    out["deployment"] = write_value(value.deployment);
    out["runTargets"] = write_value(value.run_targets);
    out["cmake"] = write_value(value.cmake);
    out["github"] = write_value(value.github);
    return out;
}

}  // namespace tarnwick::editor::settings
