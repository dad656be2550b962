/*
 * Converts the per-language tool settings between C++ structs and JSON, from small leaf records up
 * to one LanguagesSettings root. Reading passes a default-built value, a static Shape and a field
 * callback to read_record; the callback reads nested records through read_value, so control
 * descends the tree one record at a time. Writing mirrors this with overloaded write_value calls
 * that return one JSON object per record. For each record the index numbers in the key lookup and
 * in the callback must agree, and the key spellings in the lookup and the writer must match for
 * saved data to be recognised again.
 */
#include "settings/generated/languages.h"

namespace tarnwick::editor::settings {

// Indexes the names table by the enumerator's number with no bounds check, so a value cast from an
// arbitrary integer must not reach it. Reordering the enum means reordering the table.
std::string_view to_text(GradleDistribution value) { return kGradleDistributionNames[static_cast<std::size_t>(value)]; }
std::optional<GradleDistribution> gradle_distribution_from_text(std::string_view text) { return enum_from_text<GradleDistribution>(text, kGradleDistributionNames); }
// Takes JSON rather than plain text and reports through Read, the same result type the record
// readers return, while the text version above reports through an optional.
Read<GradleDistribution> read_gradle_distribution(const Json& value) { return read_enum<GradleDistribution>(value, kGradleDistributionNames); }

PythonSettings default_python_settings() { return {}; }
// Returns the field's index, or 2 for an unknown key. That fallback equals the number of fields,
// so it can't collide with a real index and must grow when a field is added.
std::size_t python_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 11:
            if (key == "interpreter") return 0;
            break;
        case 18:
            if (key == "activateVirtualenv") return 1;
            break;
    }
    return 2;
}
Read<PythonSettings> deserialize_python_settings(const Json& value) {
    // Being a function-local static, the Shape is built once on the first call, with thread-safe
    // initialisation, and reused afterwards. It carries the key table and the lookup function, so
    // read_record needs no knowledge of this particular record.
    static const app::RecordReader::Shape shape{.record = "PythonSettings", .names = kPythonSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &python_settings_field_from_str};
    // The generic out parameter lets the callback have the same form for each record type; only
    // the switch differs.
    return read_record(value, shape, default_python_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.interpreter, read_value<std::string>(field));
            case 1: return take(out.activate_virtualenv, read_value<bool>(field));
        }
        return {};
    });
}
// Both members are written even when they hold their default values, so the output always has the
// same two keys.
Json write_value(const PythonSettings& value) {
    Json out = Json::object();
    out["interpreter"] = write_value(value.interpreter);
    out["activateVirtualenv"] = write_value(value.activate_virtualenv);
    return out;
}

NodeSettings default_node_settings() { return {}; }
// A key of matching length still needs a full comparison: "packagemanager" reaches the 14 case,
// fails there and returns 2.
std::size_t node_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 11:
            if (key == "interpreter") return 0;
            break;
        case 14:
            if (key == "packageManager") return 1;
            break;
    }
    return 2;
}
Read<NodeSettings> deserialize_node_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "NodeSettings", .names = kNodeSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &node_settings_field_from_str};
    // Both members are strings, so the compiler would not notice swapped cases; the numbers have
    // to be checked against the lookup by hand.
    return read_record(value, shape, default_node_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.interpreter, read_value<std::string>(field));
            case 1: return take(out.package_manager, read_value<std::string>(field));
        }
        return {};
    });
}
Json write_value(const NodeSettings& value) {
    Json out = Json::object();
    out["interpreter"] = write_value(value.interpreter);
    out["packageManager"] = write_value(value.package_manager);
    return out;
}

RustSettings default_rust_settings() { return {}; }
// Cases are sorted by key length while results follow field order, which is why "stdlib" comes
// first yet returns 1 and "toolchain" returns 0.
std::size_t rust_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 6:
            if (key == "stdlib") return 1;
            break;
        case 9:
            if (key == "toolchain") return 0;
            break;
        case 11:
            // Two keys share length 11, so both are tested before the break. "checkOnSave" gives 2
            // and "rustfmtArgs" gives 4.
            if (key == "checkOnSave") return 2;
            if (key == "rustfmtArgs") return 4;
            break;
        case 12:
            if (key == "checkCommand") return 3;
            break;
    }
    return 5;
}
Read<RustSettings> deserialize_rust_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "RustSettings", .names = kRustSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &rust_settings_field_from_str};
    // Only index 2 is a bool; the others are strings. rustfmt_args is read as one string, not as a
    // list, and nothing here splits it.
    return read_record(value, shape, default_rust_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.toolchain, read_value<std::string>(field));
            case 1: return take(out.stdlib, read_value<std::string>(field));
            case 2: return take(out.check_on_save, read_value<bool>(field));
            case 3: return take(out.check_command, read_value<std::string>(field));
            case 4: return take(out.rustfmt_args, read_value<std::string>(field));
        }
        return {};
    });
}
Json write_value(const RustSettings& value) {
    Json out = Json::object();
    out["toolchain"] = write_value(value.toolchain);
    out["stdlib"] = write_value(value.stdlib);
    out["checkOnSave"] = write_value(value.check_on_save);
    out["checkCommand"] = write_value(value.check_command);
    out["rustfmtArgs"] = write_value(value.rustfmt_args);
    return out;
}

GoBuildTags default_go_build_tags() { return {}; }
// The seven keys all differ in length, so at most one string comparison is made per call. For
// example "cgo" goes to the 3 case and returns 4, and "tags" goes to the 4 case, differs from
// "arch" and returns 7.
std::size_t go_build_tags_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 2:
            if (key == "os") return 0;
            break;
        case 3:
            if (key == "cgo") return 4;
            break;
        case 4:
            if (key == "arch") return 1;
            break;
        case 6:
            if (key == "custom") return 5;
            break;
        case 7:
            if (key == "version") return 2;
            break;
        case 8:
            if (key == "compiler") return 3;
            break;
        case 11:
            if (key == "experiments") return 6;
            break;
    }
    return 7;
}
Read<GoBuildTags> deserialize_go_build_tags(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "GoBuildTags", .names = kGoBuildTagsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &go_build_tags_field_from_str};
    return read_record(value, shape, default_go_build_tags(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.os, read_value<std::string>(field));
            case 1: return take(out.arch, read_value<std::string>(field));
            case 2: return take(out.version, read_value<std::string>(field));
            case 3: return take(out.compiler, read_value<std::string>(field));
            // cgo is text like the other build tags, not a bool, so a reader of this member must
            // deal with a string value.
            case 4: return take(out.cgo, read_value<std::string>(field));
            case 5: return take(out.custom, read_value<std::string>(field));
            case 6: return take(out.experiments, read_value<std::string>(field));
        }
        return {};
    });
}
// Empty strings are written too, so an unset tag shows up as an empty value rather than a missing
// key.
Json write_value(const GoBuildTags& value) {
    Json out = Json::object();
    out["os"] = write_value(value.os);
    out["arch"] = write_value(value.arch);
    out["version"] = write_value(value.version);
    out["compiler"] = write_value(value.compiler);
    out["cgo"] = write_value(value.cgo);
    out["custom"] = write_value(value.custom);
    out["experiments"] = write_value(value.experiments);
    return out;
}

GoModules default_go_modules() { return {}; }
// Returns 2 for anything but the two known keys, including an empty key, whose length 0 matches no
// case.
std::size_t go_modules_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "env") return 0;
            break;
        case 10:
            if (key == "autoVendor") return 1;
            break;
    }
    return 2;
}
Read<GoModules> deserialize_go_modules(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "GoModules", .names = kGoModulesKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &go_modules_field_from_str};
    return read_record(value, shape, default_go_modules(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            // env is a map from text to strings, so its inner keys are data and never pass through
            // go_modules_field_from_str.
            case 0: return take(out.env, read_value<TextMap<std::string>>(field));
            case 1: return take(out.auto_vendor, read_value<bool>(field));
        }
        return {};
    });
}
Json write_value(const GoModules& value) {
    Json out = Json::object();
    out["env"] = write_value(value.env);
    out["autoVendor"] = write_value(value.auto_vendor);
    return out;
}

GoSettings default_go_settings() { return {}; }
// "modules" is found under a shorter length than "buildTags" but has the higher index, 3 against
// 2. The numbers follow the callback's order, not the switch's.
std::size_t go_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 6:
            if (key == "goroot") return 0;
            if (key == "gopath") return 1;
            break;
        case 7:
            if (key == "modules") return 3;
            break;
        case 9:
            if (key == "buildTags") return 2;
            break;
    }
    return 4;
}
Read<GoSettings> deserialize_go_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "GoSettings", .names = kGoSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &go_settings_field_from_str};
    return read_record(value, shape, default_go_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.goroot, read_value<std::string>(field));
            case 1: return take(out.gopath, read_value<std::string>(field));
            // The target type selects the nested reader, so build_tags and modules are each read
            // as whole records from their own JSON value, not from keys flattened into this one.
            case 2: return take(out.build_tags, read_value<GoBuildTags>(field));
            case 3: return take(out.modules, read_value<GoModules>(field));
        }
        return {};
    });
}
// The two nested calls resolve by argument type to the GoBuildTags and GoModules overloads, giving
// objects under "buildTags" and "modules".
Json write_value(const GoSettings& value) {
    Json out = Json::object();
    out["goroot"] = write_value(value.goroot);
    out["gopath"] = write_value(value.gopath);
    out["buildTags"] = write_value(value.build_tags);
    out["modules"] = write_value(value.modules);
    return out;
}

TypeScriptSettings default_typescript_settings() { return {}; }
// With a single field the unknown-key result is 1. The switch form is kept, so another key is
// added as a new case plus a higher fallback.
std::size_t typescript_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 7:
            if (key == "version") return 0;
            break;
    }
    return 1;
}
Read<TypeScriptSettings> deserialize_typescript_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "TypeScriptSettings", .names = kTypeScriptSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &typescript_settings_field_from_str};
    // Only index 0 stores anything; any other index falls out of the switch and leaves out as it
    // was.
    return read_record(value, shape, default_typescript_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.version, read_value<std::string>(field));
        }
        return {};
    });
}
Json write_value(const TypeScriptSettings& value) {
    Json out = Json::object();
    out["version"] = write_value(value.version);
    return out;
}

PrettierSettings default_prettier_settings() { return {}; }
// "prefer" returns 2 although it is tested before "languages", which returns 1, because cases are
// grouped by length.
std::size_t prettier_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "path") return 0;
            break;
        case 6:
            if (key == "prefer") return 2;
            break;
        case 9:
            if (key == "languages") return 1;
            if (key == "runOnSave") return 3;
            break;
    }
    return 4;
}
Read<PrettierSettings> deserialize_prettier_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "PrettierSettings", .names = kPrettierSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &prettier_settings_field_from_str};
    // The members mix a string, a string list and two bools. The type given to read_value must
    // match the member, and prefer and run_on_save share a type, so their cases can be swapped
    // without a compile error.
    return read_record(value, shape, default_prettier_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.path, read_value<std::string>(field));
            case 1: return take(out.languages, read_value<std::vector<std::string>>(field));
            case 2: return take(out.prefer, read_value<bool>(field));
            case 3: return take(out.run_on_save, read_value<bool>(field));
        }
        return {};
    });
}
Json write_value(const PrettierSettings& value) {
    Json out = Json::object();
    out["path"] = write_value(value.path);
    out["languages"] = write_value(value.languages);
    out["prefer"] = write_value(value.prefer);
    out["runOnSave"] = write_value(value.run_on_save);
    return out;
}

MavenSettings default_maven_settings() { return {}; }
// "unlinkedProjects" is the longest key and so sits last, yet it is field 0. Sorting the return
// values to match the case order would send strings to the wrong members.
std::size_t maven_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (key == "home") return 1;
            break;
        case 12:
            if (key == "userSettings") return 2;
            break;
        case 15:
            if (key == "localRepository") return 3;
            break;
        case 16:
            if (key == "unlinkedProjects") return 0;
            break;
    }
    return 4;
}
Read<MavenSettings> deserialize_maven_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "MavenSettings", .names = kMavenSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &maven_settings_field_from_str};
    return read_record(value, shape, default_maven_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            // The only list in this record; the remaining three are plain strings, which nothing
            // here checks as paths.
            case 0: return take(out.unlinked_projects, read_value<std::vector<std::string>>(field));
            case 1: return take(out.home, read_value<std::string>(field));
            case 2: return take(out.user_settings, read_value<std::string>(field));
            case 3: return take(out.local_repository, read_value<std::string>(field));
        }
        return {};
    });
}
// Assigns keys in field-index order, 0 to 3, which makes it easy to compare with the callback
// above.
Json write_value(const MavenSettings& value) {
    Json out = Json::object();
    out["unlinkedProjects"] = write_value(value.unlinked_projects);
    out["home"] = write_value(value.home);
    out["userSettings"] = write_value(value.user_settings);
    out["localRepository"] = write_value(value.local_repository);
    return out;
}

GradleSettings default_gradle_settings() { return {}; }
// "home" and "userHome" are separate fields, 2 and 3. The whole key is compared, so neither can
// match as a part of the other.
std::size_t gradle_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "jvm") return 0;
            break;
        case 4:
            if (key == "home") return 2;
            break;
        case 8:
            if (key == "userHome") return 3;
            break;
        case 12:
            if (key == "distribution") return 1;
            break;
    }
    return 4;
}
Read<GradleSettings> deserialize_gradle_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "GradleSettings", .names = kGradleSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &gradle_settings_field_from_str};
    return read_record(value, shape, default_gradle_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.jvm, read_value<std::string>(field));
            // The one enum in this record. It is stored as an enumerator, so text has to be turned
            // into GradleDistribution while reading, not later by the code that uses the setting.
            case 1: return take(out.distribution, read_value<GradleDistribution>(field));
            case 2: return take(out.home, read_value<std::string>(field));
            case 3: return take(out.user_home, read_value<std::string>(field));
        }
        return {};
    });
}
Json write_value(const GradleSettings& value) {
    Json out = Json::object();
    out["jvm"] = write_value(value.jvm);
    // Overload resolution picks a writer for the enum type, so this line depends on one being
    // declared for GradleDistribution.
    out["distribution"] = write_value(value.distribution);
    out["home"] = write_value(value.home);
    out["userHome"] = write_value(value.user_home);
    return out;
}

JavaSettings default_java_settings() { return {}; }
// Each length has a single candidate. "jdtlsJdk" has length 8 and returns 1, while "jdk" has
// length 3 and returns 0, so the shared ending causes no confusion.
std::size_t java_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 3:
            if (key == "jdk") return 0;
            break;
        case 5:
            if (key == "maven") return 3;
            break;
        case 6:
            if (key == "gradle") return 4;
            break;
        case 8:
            if (key == "jdtlsJdk") return 1;
            break;
        case 11:
            if (key == "jdtlsVmArgs") return 2;
            break;
    }
    return 5;
}
Read<JavaSettings> deserialize_java_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "JavaSettings", .names = kJavaSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &java_settings_field_from_str};
    // Indices 0 to 2 are strings held directly, and 3 and 4 hand over to the Maven and Gradle
    // records, each with its own key lookup and its own numbering from 0.
    return read_record(value, shape, default_java_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.jdk, read_value<std::string>(field));
            case 1: return take(out.jdtls_jdk, read_value<std::string>(field));
            case 2: return take(out.jdtls_vm_args, read_value<std::string>(field));
            case 3: return take(out.maven, read_value<MavenSettings>(field));
            case 4: return take(out.gradle, read_value<GradleSettings>(field));
        }
        return {};
    });
}
// Nested objects are always written, even if every Maven or Gradle member is at its default.
Json write_value(const JavaSettings& value) {
    Json out = Json::object();
    out["jdk"] = write_value(value.jdk);
    out["jdtlsJdk"] = write_value(value.jdtls_jdk);
    out["jdtlsVmArgs"] = write_value(value.jdtls_vm_args);
    out["maven"] = write_value(value.maven);
    out["gradle"] = write_value(value.gradle);
    return out;
}

RubySettings default_ruby_settings() { return {}; }
// Returns 0 for "interpreter" and 1 otherwise. The Python and Node records use the same key, but
// each lookup is tied to its own record, so the meanings stay separate.
std::size_t ruby_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 11:
            if (key == "interpreter") return 0;
            break;
    }
    return 1;
}
// The starting value comes from default_ruby_settings, so members the callback never reaches keep
// what that function gave them.
Read<RubySettings> deserialize_ruby_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "RubySettings", .names = kRubySettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &ruby_settings_field_from_str};
    return read_record(value, shape, default_ruby_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.interpreter, read_value<std::string>(field));
        }
        return {};
    });
}
Json write_value(const RubySettings& value) {
    Json out = Json::object();
    out["interpreter"] = write_value(value.interpreter);
    return out;
}

LanguagesSettings default_languages_settings() { return {}; }
// Root lookup for the language sections. Adding a language means a new case here, a new fallback
// above 8, a callback case and a line in the writer; the key table in the Shape must follow too.
std::size_t languages_settings_field_from_str(std::string_view key) {
    switch (key.size()) {
        case 2:
            if (key == "go") return 3;
            break;
        case 4:
            // Four sections have length 4, so up to four comparisons run here. "ruby" fails the
            // first three and returns 7, and an unknown "perl" fails all four and returns 8.
            if (key == "node") return 1;
            if (key == "rust") return 2;
            if (key == "java") return 6;
            if (key == "ruby") return 7;
            break;
        case 6:
            if (key == "python") return 0;
            break;
        case 8:
            if (key == "prettier") return 5;
            break;
        case 10:
            if (key == "typescript") return 4;
            break;
    }
    return 8;
}
Read<LanguagesSettings> deserialize_languages_settings(const Json& value) {
    static const app::RecordReader::Shape shape{.record = "LanguagesSettings", .names = kLanguagesSettingsKeys, .array_form = true, .overlong_fewer_elements = true, .position_of = &languages_settings_field_from_str};
    // Each section is a record of its own type, so a swapped pair of cases would normally fail to
    // compile here, unlike in the string-only records.
    return read_record(value, shape, default_languages_settings(), [](auto& out, std::size_t index, const Json& field) -> Read<void> {
        switch (index) {
            case 0: return take(out.python, read_value<PythonSettings>(field));
            case 1: return take(out.node, read_value<NodeSettings>(field));
            case 2: return take(out.rust, read_value<RustSettings>(field));
            case 3: return take(out.go, read_value<GoSettings>(field));
            case 4: return take(out.typescript, read_value<TypeScriptSettings>(field));
            case 5: return take(out.prettier, read_value<PrettierSettings>(field));
            case 6: return take(out.java, read_value<JavaSettings>(field));
            case 7: return take(out.ruby, read_value<RubySettings>(field));
        }
        return {};
    });
}
// Builds the whole tree bottom-up: each call returns a finished section object that is then stored
// under its key. All eight sections are written, whether or not they were changed.
Json write_value(const LanguagesSettings& value) {
    Json out = Json::object();
    out["python"] = write_value(value.python);
    out["node"] = write_value(value.node);
    out["rust"] = write_value(value.rust);
    out["go"] = write_value(value.go);
    out["typescript"] = write_value(value.typescript);
    out["prettier"] = write_value(value.prettier);
    out["java"] = write_value(value.java);
    out["ruby"] = write_value(value.ruby);
    return out;
}

}  // namespace tarnwick::editor::settings
