/*
 * Converts the settings for the console, debugger, runs, external tools, language servers and
 * CMake between JSON and C++ structs. Records follow one pattern: a default value, a lookup from
 * key to field number, a reader that switches on that number, and a writer that uses the same
 * keys. Most readers leave the walk over the input to read_record, but tool settings given as an
 * object are walked by a loop here. The debugger record contains the Python debugger record, and
 * the CMake record contains a list of profiles, so the inner types are defined first.
 */
#include "settings/generated/tools.h"

namespace tarnwick::editor::settings {

// Value initialization applies the member initializers of the struct, so this function holds no
// defaults of its own.
ConsoleSettings default_console_settings() { return {}; }
// Three of the five names have 8 characters and are told apart by full comparison. `encoding`
// gives 3, while `Encoding` fails all three tests and gives 5, one past the last field number.
std::size_t console_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 8:
            if (key == "softWrap") return 0;
            if (key == "bufferKb") return 2;
            if (key == "encoding") return 3;
            break;
        case 12:
            if (key == "foldPatterns") return 4;
            break;
        case 14:
            if (key == "overrideBuffer") return 1;
            break;
    }
    return 5;
}
Read<ConsoleSettings> deserialize_console_settings(const Json& value) {
    // Built on the first call and reused afterwards. The record name, key table and lookup
    // function must all belong to the same struct; a copied shape with one of them left unchanged
    // would still compile.
    static const app::RecordReader::Shape shape{.record = "ConsoleSettings", .names = kConsoleSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &console_settings_field_from_str};
    return read_record(value, shape, default_console_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.soft_wrap, read_value<bool>(field));
            case 1: return take(out.override_buffer, read_value<bool>(field));
            // Read as an unsigned 32-bit number, so the member can hold at most 4294967295. It is
            // stored independently of overrideBuffer: neither case looks at the other field.
            case 2: return take(out.buffer_kb, read_value<std::uint32_t>(field));
            case 3: return take(out.encoding, read_value<std::string>(field));
            case 4: return take(out.fold_patterns, read_value<std::vector<std::string>>(field));
        }
        return {};
    });
}
// The buffer size is written even when override_buffer is false, so the number is kept while the
// override is switched off.
Json write_value(const ConsoleSettings& value) {
    Json out = Json::object();
    out["softWrap"] = write_value(value.soft_wrap);
    out["overrideBuffer"] = write_value(value.override_buffer);
    out["bufferKb"] = write_value(value.buffer_kb);
    out["encoding"] = write_value(value.encoding);
    out["foldPatterns"] = write_value(value.fold_patterns);
    return out;
}

PythonDebuggerSettings default_python_debugger_settings() { return {}; }
// The order of the cases follows key length, not field number: `gevent` comes first but is field
// 1, and `attachSubprocess` is field 0. Any other key gives 2.
std::size_t python_debugger_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 6:
            if (key == "gevent") return 1;
            break;
        case 16:
            if (key == "attachSubprocess") return 0;
            break;
    }
    return 2;
}
// This struct is also the type of field 11 of the debugger settings, so a change to its accepted
// keys changes what is valid inside that record too.
Read<PythonDebuggerSettings> deserialize_python_debugger_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "PythonDebuggerSettings", .names = kPythonDebuggerSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &python_debugger_settings_field_from_str};
    return read_record(value, shape, default_python_debugger_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        // Both fields are bools, so only the numbers keep them apart; exchanging the two cases
        // would compile and swap the settings.
        switch (index) {
            case 0: return take(out.attach_subprocess, read_value<bool>(field));
            case 1: return take(out.gevent, read_value<bool>(field));
        }
        return {};
    });
}
Json write_value(const PythonDebuggerSettings& value) {
    Json out = Json::object();
    out["attachSubprocess"] = write_value(value.attach_subprocess);
    out["gevent"] = write_value(value.gevent);
    return out;
}

DebuggerSettings default_debugger_settings() { return {}; }
// Twelve fields take 0 to 11, and 12 means no match. `valueTooltip`, `valueTooltipDelay` and
// `valueTooltipOnSelection` share a prefix but have 12, 17 and 23 characters, so they fall in
// different groups and a shorter name cannot be taken for a longer one.
std::size_t debugger_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 6:
            if (key == "python") return 11;
            break;
        case 10:
            if (key == "sortValues") return 6;
            break;
        case 12:
            if (key == "inlineValues") return 5;
            if (key == "valueTooltip") return 7;
            break;
        case 15:
            if (key == "skipLibraryCode") return 10;
            break;
        case 16:
            if (key == "showOnBreakpoint") return 0;
            if (key == "runToCursorInlay") return 4;
            break;
        case 17:
            if (key == "hideOnTermination") return 2;
            if (key == "valueTooltipDelay") return 9;
            break;
        case 18:
            if (key == "breakpointsAnyFile") return 3;
            break;
        case 20:
            if (key == "focusAppOnBreakpoint") return 1;
            break;
        case 23:
            if (key == "valueTooltipOnSelection") return 8;
            break;
    }
    return 12;
}
Read<DebuggerSettings> deserialize_debugger_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "DebuggerSettings", .names = kDebuggerSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &debugger_settings_field_from_str};
    // The callback captures nothing and works only on the struct, number and value it is given.
    // That lets one field be stored without knowing which others were present or in which order
    // they came.
    return read_record(value, shape, default_debugger_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.show_on_breakpoint, read_value<bool>(field));
            case 1: return take(out.focus_app_on_breakpoint, read_value<bool>(field));
            case 2: return take(out.hide_on_termination, read_value<bool>(field));
            case 3: return take(out.breakpoints_any_file, read_value<bool>(field));
            case 4: return take(out.run_to_cursor_inlay, read_value<bool>(field));
            case 5: return take(out.inline_values, read_value<bool>(field));
            case 6: return take(out.sort_values, read_value<bool>(field));
            case 7: return take(out.value_tooltip, read_value<bool>(field));
            case 8: return take(out.value_tooltip_on_selection, read_value<bool>(field));
            // The one number among the bools of this record. It is read whether or not
            // value_tooltip is on, and no relation between the two is checked here.
            case 9: return take(out.value_tooltip_delay, read_value<std::uint32_t>(field));
            case 10: return take(out.skip_library_code, read_value<bool>(field));
            // A nested record: its value is read as a complete PythonDebuggerSettings, and a
            // failure inside it becomes the result for this field.
            case 11: return take(out.python, read_value<PythonDebuggerSettings>(field));
        }
        return {};
    });
}
Json write_value(const DebuggerSettings& value) {
    Json out = Json::object();
    out["showOnBreakpoint"] = write_value(value.show_on_breakpoint);
    out["focusAppOnBreakpoint"] = write_value(value.focus_app_on_breakpoint);
    out["hideOnTermination"] = write_value(value.hide_on_termination);
    out["breakpointsAnyFile"] = write_value(value.breakpoints_any_file);
    out["runToCursorInlay"] = write_value(value.run_to_cursor_inlay);
    out["inlineValues"] = write_value(value.inline_values);
    out["sortValues"] = write_value(value.sort_values);
    out["valueTooltip"] = write_value(value.value_tooltip);
    out["valueTooltipOnSelection"] = write_value(value.value_tooltip_on_selection);
    out["valueTooltipDelay"] = write_value(value.value_tooltip_delay);
    out["skipLibraryCode"] = write_value(value.skip_library_code);
    // Produces a nested object through the PythonDebuggerSettings overload defined above, so the
    // inner keys are decided there and not here.
    out["python"] = write_value(value.python);
    return out;
}

RunSettings default_run_settings() { return {}; }
// Each of the four names has a different length, so at most one comparison runs per key.
// `confirmTerminate` has 16 characters and gives 1; a key of 13 characters meets no case and gives
// 4 at once.
std::size_t run_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 11:
            if (key == "showOnStart") return 2;
            break;
        case 12:
            if (key == "confirmRerun") return 0;
            break;
        case 16:
            if (key == "confirmTerminate") return 1;
            break;
        case 20:
            if (key == "terminationTimeoutMs") return 3;
            break;
    }
    return 4;
}
Read<RunSettings> deserialize_run_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "RunSettings", .names = kRunSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &run_settings_field_from_str};
    return read_record(value, shape, default_run_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.confirm_rerun, read_value<bool>(field));
            case 1: return take(out.confirm_terminate, read_value<bool>(field));
            case 2: return take(out.show_on_start, read_value<bool>(field));
            // The key states the unit, milliseconds, and the number is stored without conversion.
            // An unsigned 32-bit value reaches about 49.7 days.
            case 3: return take(out.termination_timeout_ms, read_value<std::uint32_t>(field));
        }
        return {};
    });
}
// A key written here must be one that run_settings_field_from_str knows, since a different
// spelling would give 4 and not reach its member on the next read.
Json write_value(const RunSettings& value) {
    Json out = Json::object();
    out["confirmRerun"] = write_value(value.confirm_rerun);
    out["confirmTerminate"] = write_value(value.confirm_terminate);
    out["showOnStart"] = write_value(value.show_on_start);
    out["terminationTimeoutMs"] = write_value(value.termination_timeout_ms);
    return out;
}

ExternalTool default_external_tool() { return {}; }
// Ten fields take 0 to 9, and 10 means no match. Where two names share a length, as `enabled` and
// `program` do at 7, both are compared before the key counts as unknown.
std::size_t external_tool_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 2:
            if (key == "id") return 0;
            break;
        case 4:
            if (key == "name") return 1;
            break;
        case 5:
            if (key == "group") return 3;
            break;
        case 7:
            if (key == "enabled") return 4;
            if (key == "program") return 5;
            break;
        case 9:
            if (key == "arguments") return 6;
            break;
        case 11:
            if (key == "description") return 2;
            if (key == "openConsole") return 9;
            break;
        case 16:
            if (key == "workingDirectory") return 7;
            if (key == "synchronizeAfter") return 8;
            break;
    }
    return 10;
}
Read<ExternalTool> deserialize_external_tool(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "ExternalTool", .names = kExternalToolKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &external_tool_field_from_str};
    // Six of the ten fields are strings, so a wrong case number would put text into another member
    // without a type error. No case checks that the id or the program is non-empty; this step only
    // stores what was read.
    return read_record(value, shape, default_external_tool(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.id, read_value<std::string>(field));
            case 1: return take(out.name, read_value<std::string>(field));
            case 2: return take(out.description, read_value<std::string>(field));
            case 3: return take(out.group, read_value<std::string>(field));
            case 4: return take(out.enabled, read_value<bool>(field));
            case 5: return take(out.program, read_value<std::string>(field));
            // Held as one string, unlike the args of a language server, which are a list of
            // strings. Any splitting into separate arguments is therefore not done at this point.
            case 6: return take(out.arguments, read_value<std::string>(field));
            case 7: return take(out.working_directory, read_value<std::string>(field));
            case 8: return take(out.synchronize_after, read_value<bool>(field));
            case 9: return take(out.open_console, read_value<bool>(field));
        }
        return {};
    });
}
// All ten keys are written, including empty strings and false flags, so the output does not depend
// on which values differ from the defaults.
Json write_value(const ExternalTool& value) {
    Json out = Json::object();
    out["id"] = write_value(value.id);
    out["name"] = write_value(value.name);
    out["description"] = write_value(value.description);
    out["group"] = write_value(value.group);
    out["enabled"] = write_value(value.enabled);
    out["program"] = write_value(value.program);
    out["arguments"] = write_value(value.arguments);
    out["workingDirectory"] = write_value(value.working_directory);
    out["synchronizeAfter"] = write_value(value.synchronize_after);
    out["openConsole"] = write_value(value.open_console);
    return out;
}

ToolSettings default_tool_settings() { return {}; }
// With a single field, 0 means `path` and 1 means unknown. The object reader below compares
// against that 1 directly, so adding a field means changing the fallback here, the comparison
// there and the size of its array.
std::size_t tool_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "path") return 0;
            break;
    }
    return 1;
}
// A named function instead of a lambda, because both the object loop and the read_record call use
// it. The two input forms thus store a field in the same way.
static Read<void> read_tool_settings_field(ToolSettings& out, std::size_t index, const Json& field) {
    switch (index) {
        case 0: return take(out.path, read_value<std::string>(field));
    }
    return {};
}
// Walks the entries itself, starting from the defaults, so an empty object returns the defaults
// unchanged. An error returns at once and the partly filled struct is dropped.
Read<ToolSettings> read_tool_settings_object(const Json& object) {
    ToolSettings out = default_tool_settings();
    // One flag per known field, all false at the start. It is what tells a repeated key from a
    // first one, since the stored value alone cannot show whether it came from the input or from
    // the default.
    std::array<bool, 1> given{};
    ObjectCursor entries(object);
    while (const auto key = entries.next()) {
        const std::size_t index = tool_settings_field_from_str(*key);
        // Unknown keys are skipped without an error. This test must come before the flag lookup,
        // because index 1 lies outside the one-element array. It also means that a repeated
        // unknown key is not reported.
        if (index == 1) continue;
        // Checked before the value is read, so a second entry never overwrites the first. If the
        // cursor yields `path` twice, the first sets given[0] and is stored, and the second ends
        // the read with an error that names the key.
        if (given[index])
            return std::unexpected(errors::settings_value_invalid("duplicate field `" + std::string(*key) + "`"));
        given[index] = true;
        // The cursor's pending value belongs to the key that next() just returned, so it has to be
        // read before the loop advances. A failed field read passes its own error on unchanged.
        if (auto done = read_tool_settings_field(out, index, *entries.pending); !done)
            return std::unexpected(std::move(done).error());
    }
    return out;
}
Read<ToolSettings> deserialize_tool_settings(const Json& value) {
    // Objects take the direct loop; every other kind of value goes on to read_record, whose shape
    // has array_form set. Both paths begin with the same defaults and use the same key numbering.
    if (value.is_object()) return read_tool_settings_object(value);
    static const app::RecordReader::Shape shape{.record = "ToolSettings", .names = kToolSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &tool_settings_field_from_str};
    return read_record(value, shape, default_tool_settings(), &read_tool_settings_field);
}
Json write_value(const ToolSettings& value) {
    Json out = Json::object();
    out["path"] = write_value(value.path);
    return out;
}

LanguageServerSettings default_language_server_settings() { return {}; }
// Keys are camelCase here, while language_server_config_field expects dashes and numbers its
// fields differently: `settings` is 5 here and 7 there. The numbers from one lookup must not be
// used with the cases of the other.
std::size_t language_server_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "env") return 3;
            break;
        case 4:
            if (key == "args") return 2;
            break;
        case 7:
            if (key == "enabled") return 0;
            if (key == "command") return 1;
            break;
        case 8:
            if (key == "settings") return 5;
            break;
        case 9:
            if (key == "languages") return 6;
            break;
        case 11:
            if (key == "rootMarkers") return 7;
            break;
        case 21:
            if (key == "initializationOptions") return 4;
            break;
    }
    return 8;
}
Read<LanguageServerSettings> deserialize_language_server_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "LanguageServerSettings", .names = kLanguageServerSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &language_server_settings_field_from_str};
    return read_record(value, shape, default_language_server_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.enabled, read_value<bool>(field));
            case 1: return take(out.command, read_value<std::string>(field));
            // The optional separates a missing list from an empty one: no value means that no
            // arguments were given, while an empty list is a value in its own right. Code using
            // this member has to test it before dereferencing.
            case 2: return take(out.args, read_value<std::optional<std::vector<std::string>>>(field));
            case 3: return take(out.env, read_value<TextMap<std::string>>(field));
            // Kept as raw JSON, as is the settings field below, so the content has no fixed
            // structure at this level and its inner keys are not matched against any lookup here.
            case 4: return take(out.initialization_options, read_value<std::optional<Json>>(field));
            case 5: return take(out.settings, read_value<std::optional<Json>>(field));
            case 6: return take(out.languages, read_value<std::vector<std::string>>(field));
            case 7: return take(out.root_markers, read_value<std::vector<std::string>>(field));
        }
        return {};
    });
}
Json write_value(const LanguageServerSettings& value) {
    Json out = Json::object();
    out["enabled"] = write_value(value.enabled);
    out["command"] = write_value(value.command);
    // Written only when a value is present, so the key stays out of the output for an unset
    // member. An empty list is still a value and is written. The test also guards the dereference,
    // as it does for the other two optional members.
    if (value.args) out["args"] = write_value(*value.args);
    out["env"] = write_value(value.env);
    if (value.initialization_options) out["initializationOptions"] = write_value(*value.initialization_options);
    if (value.settings) out["settings"] = write_value(*value.settings);
    out["languages"] = write_value(value.languages);
    out["rootMarkers"] = write_value(value.root_markers);
    return out;
}

CMakeProfile default_cmake_profile() { return {}; }
// Four names have 9 characters, so `buildArgs` is compared last in its group and gives 5. The
// seven fields use 0 to 6, and 7 marks an unknown key.
std::size_t cmake_profile_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "env") return 6;
            break;
        case 4:
            if (key == "name") return 0;
            break;
        case 8:
            if (key == "buildDir") return 4;
            break;
        case 9:
            if (key == "buildType") return 1;
            if (key == "generator") return 2;
            if (key == "cmakeArgs") return 3;
            if (key == "buildArgs") return 5;
            break;
    }
    return 7;
}
Read<CMakeProfile> deserialize_cmake_profile(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "CMakeProfile", .names = kCMakeProfileKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &cmake_profile_field_from_str};
    return read_record(value, shape, default_cmake_profile(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        // Cases 3 and 5 both read a list of strings, and the cases for name, build type, generator
        // and build directory all read a string. Within those groups only the number decides which
        // member is filled.
        switch (index) {
            case 0: return take(out.name, read_value<std::string>(field));
            case 1: return take(out.build_type, read_value<std::string>(field));
            case 2: return take(out.generator, read_value<std::string>(field));
            case 3: return take(out.cmake_args, read_value<std::vector<std::string>>(field));
            case 4: return take(out.build_dir, read_value<std::string>(field));
            case 5: return take(out.build_args, read_value<std::vector<std::string>>(field));
            case 6: return take(out.env, read_value<TextMap<std::string>>(field));
        }
        return {};
    });
}
// An unset text field goes out as an empty string and an unset list or map as an empty container,
// so a profile object carries the same seven keys whatever it holds.
Json write_value(const CMakeProfile& value) {
    Json out = Json::object();
    out["name"] = write_value(value.name);
    out["buildType"] = write_value(value.build_type);
    out["generator"] = write_value(value.generator);
    out["cmakeArgs"] = write_value(value.cmake_args);
    out["buildDir"] = write_value(value.build_dir);
    out["buildArgs"] = write_value(value.build_args);
    out["env"] = write_value(value.env);
    return out;
}

CMakeSettings default_cmake_settings() { return {}; }
// The only field is `profiles` at 0; another key of 8 characters fails the comparison and gives 1,
// as does a key of any other length.
std::size_t cmake_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 8:
            if (key == "profiles") return 0;
            break;
    }
    return 1;
}
Read<CMakeSettings> deserialize_cmake_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "CMakeSettings", .names = kCMakeSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &cmake_settings_field_from_str};
    return read_record(value, shape, default_cmake_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            // The optional keeps an absent profile list distinct from an empty one. Each element
            // is read as a CMakeProfile, so one bad profile is reported through the result of this
            // single field.
            case 0: return take(out.profiles, read_value<std::optional<std::vector<CMakeProfile>>>(field));
        }
        return {};
    });
}
Json write_value(const CMakeSettings& value) {
    Json out = Json::object();
    // Passes the whole optional on, with no test for a value first. Unlike the unset args of a
    // language server, the `profiles` key is therefore present in the output even when no list is
    // set.
    out["profiles"] = write_value(value.profiles);
    return out;
}

}  // namespace tarnwick::editor::settings
