/*
 * Converts three settings records to and from JSON: file type associations, general file settings
 * and project structure. Each record has the same four parts: a default value, a lookup from JSON
 * key to field index, a reader and a writer. The reader hands read_record the default, the lookup
 * and a callback that switches on the index and stores one field. The index ties lookup and switch
 * together, so both must change at the same time. The writers use their own key strings, which
 * have to match the ones the lookup accepts.
 */
#include "settings/generated/files.h"

namespace tarnwick::editor::settings {

// Empty braces add no values of their own, so any special defaults have to come from the struct
// definition. The reader below uses this record as its starting point.
FileTypeAssociation default_file_type_association() { return {}; }
// Branching on length first means a key is compared only with names of its own size. "hashbangs"
// has 9 characters and gives 2; "Patterns" has the right 8 but fails the case-sensitive compare
// and falls out to 3, one past the last index.
std::size_t file_type_association_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 8:
            if (key == "patterns") return 0;
            break;
        case 9:
            if (key == "hashbangs") return 2;
            break;
        case 15:
            if (key == "removedPatterns") return 1;
            break;
    }
    return 3;
}
Read<FileTypeAssociation> deserialize_file_type_association(const Json& value) {
    // Being static, the shape is built on the first call and shared by later ones. It carries the
    // pointer to the lookup above, so the index numbers must agree with the cases in the callback.
    static const app::RecordReader::Shape shape{.record = "FileTypeAssociation", .names = kFileTypeAssociationKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &file_type_association_field_from_str};
    return read_record(value, shape, default_file_type_association(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.patterns, read_value<std::vector<std::string>>(field));
            case 1: return take(out.removed_patterns, read_value<std::vector<std::string>>(field));
            case 2: return take(out.hashbangs, read_value<std::vector<std::string>>(field));
        }
        // An index without a case, such as the lookup's 3, stores nothing and leaves out as it
        // was.
        return {};
    });
}
// Writes all three lists even when they are empty or equal to the defaults, so the set of keys in
// the output is fixed.
Json write_value(const FileTypeAssociation& value) {
    Json out = Json::object();
    out["patterns"] = write_value(value.patterns);
    out["removedPatterns"] = write_value(value.removed_patterns);
    out["hashbangs"] = write_value(value.hashbangs);
    return out;
}

FileSettings default_file_settings() { return {}; }
std::size_t file_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "exclude") return 2;
            break;
        case 8:
            if (key == "autoSave") return 0;
            break;
        case 9:
            if (key == "fileTypes") return 8;
            break;
        case 11:
            if (key == "syncOnFocus") return 1;
            break;
        case 12:
            if (key == "ignoredNames") return 3;
            break;
        case 16:
            if (key == "localHistoryDays") return 6;
            break;
        case 17:
            // Two 17-character keys share this case. Both tests must stand before the break, and a
            // miss on the first simply moves on to the second.
            if (key == "localHistoryMaxMb") return 7;
            if (key == "fileTypeOverrides") return 9;
            break;
        case 18:
            if (key == "ensureFinalNewline") return 5;
            break;
        case 22:
            if (key == "trimTrailingWhitespace") return 4;
            break;
    }
    // Fields use 0 to 9, so 10 stands for no match. Give a new field index 10 and this value has
    // to become 11, or unknown keys would land in the new field's case.
    return 10;
}
Read<FileSettings> deserialize_file_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "FileSettings", .names = kFileSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &file_settings_field_from_str};
    return read_record(value, shape, default_file_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.auto_save, read_value<bool>(field));
            case 1: return take(out.sync_on_focus, read_value<bool>(field));
            case 2: return take(out.exclude, read_value<std::vector<std::string>>(field));
            case 3: return take(out.ignored_names, read_value<std::vector<std::string>>(field));
            case 4: return take(out.trim_trailing_whitespace, read_value<bool>(field));
            case 5: return take(out.ensure_final_newline, read_value<bool>(field));
            case 6: return take(out.local_history_days, read_value<std::uint32_t>(field));
            case 7: return take(out.local_history_max_mb, read_value<std::uint32_t>(field));
            // The map's values are whole FileTypeAssociation records, whereas the overrides below
            // map text to plain strings.
            case 8: return take(out.file_types, read_value<TextMap<FileTypeAssociation>>(field));
            case 9: return take(out.file_type_overrides, read_value<TextMap<std::string>>(field));
        }
        return {};
    });
}
Json write_value(const FileSettings& value) {
    Json out = Json::object();
    out["autoSave"] = write_value(value.auto_save);
    out["syncOnFocus"] = write_value(value.sync_on_focus);
    out["exclude"] = write_value(value.exclude);
    out["ignoredNames"] = write_value(value.ignored_names);
    out["trimTrailingWhitespace"] = write_value(value.trim_trailing_whitespace);
    out["ensureFinalNewline"] = write_value(value.ensure_final_newline);
    out["localHistoryDays"] = write_value(value.local_history_days);
    out["localHistoryMaxMb"] = write_value(value.local_history_max_mb);
    out["fileTypes"] = write_value(value.file_types);
    out["fileTypeOverrides"] = write_value(value.file_type_overrides);
    return out;
}

ProjectStructureSettings default_project_structure_settings() { return {}; }
// Indices follow the field order of the switch below, not key length: "excluded" sits in the first
// case yet yields 4, while "sourceRoots" yields 0.
std::size_t project_structure_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 8:
            if (key == "excluded") return 4;
            if (key == "unmarked") return 5;
            break;
        case 9:
            if (key == "testRoots") return 1;
            break;
        case 11:
            if (key == "sourceRoots") return 0;
            break;
        case 12:
            if (key == "contentRoots") return 6;
            if (key == "excludeFiles") return 7;
            break;
        case 13:
            if (key == "resourceRoots") return 2;
            break;
        case 17:
            if (key == "testResourceRoots") return 3;
            break;
    }
    return 8;
}
Read<ProjectStructureSettings> deserialize_project_structure_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "ProjectStructureSettings", .names = kProjectStructureSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &project_structure_settings_field_from_str};
    return read_record(value, shape, default_project_structure_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.source_roots, read_value<std::vector<std::string>>(field));
            case 1: return take(out.test_roots, read_value<std::vector<std::string>>(field));
            case 2: return take(out.resource_roots, read_value<std::vector<std::string>>(field));
            case 3: return take(out.test_resource_roots, read_value<std::vector<std::string>>(field));
            case 4: return take(out.excluded, read_value<std::vector<std::string>>(field));
            case 5: return take(out.unmarked, read_value<std::vector<std::string>>(field));
            case 6: return take(out.content_roots, read_value<std::vector<std::string>>(field));
            // The one plain string in this record; the other seven fields are string lists. It is
            // separate from the similarly named excluded list at index 4.
            case 7: return take(out.exclude_files, read_value<std::string>(field));
        }
        return {};
    });
}
// A key renamed here must be renamed in the lookup too, otherwise a saved value would map to index
// 8 on the next read and not reach its field.
Json write_value(const ProjectStructureSettings& value) {
    Json out = Json::object();
    out["sourceRoots"] = write_value(value.source_roots);
    out["testRoots"] = write_value(value.test_roots);
    out["resourceRoots"] = write_value(value.resource_roots);
    out["testResourceRoots"] = write_value(value.test_resource_roots);
    out["excluded"] = write_value(value.excluded);
    out["unmarked"] = write_value(value.unmarked);
    out["contentRoots"] = write_value(value.content_roots);
    out["excludeFiles"] = write_value(value.exclude_files);
    return out;
}

}  // namespace tarnwick::editor::settings
