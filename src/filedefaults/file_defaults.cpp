/*
 * Turns a settings object into one FileDefaults record and picks from such a record the encoding
 * for a path. A section is taken whole or replaced whole by its defaults, and the platform decides
 * how the byte-order mark and line separator settings count. Members the settings do not cover,
 * such as `roots`, keep what default_file_defaults gave them.
 */
#include "filedefaults/file_defaults.h"

#include "settings/generated/editor.h"

namespace tarnwick::editor::filedefaults {
namespace {

// The section at the pointer read whole, or its defaults when it is missing or does not fit.
template <class Record, class Reader>
Record section_at(const nlohmann::json& settings, const char* pointer, Record fallback, Reader read) {
    const nlohmann::json::json_pointer at(pointer);
    // `at` throws on a pointer that leads nowhere, so presence is tested first.
    if (!settings.is_object() || !settings.contains(at)) return fallback;
    auto record = read(settings.at(at));
    return record ? std::move(*record) : fallback;
}

LineSeparator separator_of(std::string_view setting) {
    if (setting == "crlf") return LineSeparator::crlf;
    if (setting == "cr") return LineSeparator::cr;
    return LineSeparator::lf;  // "lf", "system" and anything else
}

}  // namespace

// Compared part by part, not as text: `/a/bc` is not within `/a/b`, and a `..` counts as a plain
// part.
bool lexically_within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // A folder written `/a/b/` ends in an empty part that `/a/b/c` cannot match; stopping here
        // makes it count like `/a/b`.
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing "/"
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

FileDefaults default_file_defaults(FilePlatform platform) {
    FileDefaults defaults;
    if (platform == FilePlatform::windows) defaults.line_separator = LineSeparator::crlf;
    return defaults;
}

FileDefaults compute_file_defaults(const nlohmann::json& settings, const std::optional<fs::path>& root,
                                   FilePlatform platform) {
    const auto encodings =
        section_at(settings, "/editor/encodings", settings::default_encoding_settings(),
                   [](const nlohmann::json& v) { return settings::deserialize_encoding_settings(v); });
    FileDefaults out = default_file_defaults(platform);
    out.new_file_encoding = encodings.project;
    out.project_encoding = encodings.project;
    out.global_encoding = encodings.global;
    out.properties_encoding = encodings.properties;
    out.project_root = root;
    // On Windows the code style section is not read: the CRLF set by the defaults stays.
    if (platform == FilePlatform::windows) {
        out.utf8_bom = encodings.utf8_bom == "always" || encodings.utf8_bom == "windows";
    } else {
        out.utf8_bom = encodings.utf8_bom == "always";
        const auto style =
            section_at(settings, "/editor/codeStyle", settings::default_code_style_settings(),
                       [](const nlohmann::json& v) { return settings::deserialize_code_style_settings(v); });
        out.line_separator = separator_of(style.line_separator);
    }
    return out;
}

std::optional<std::string> preferred_encoding(const FileDefaults& defaults, const fs::path& absolute_path) {
    // The `.properties` test comes first, so such a file keeps its own encoding inside the project
    // too.
    const std::string* chosen = &defaults.global_encoding;
    if (absolute_path.extension() == ".properties")
        chosen = &defaults.properties_encoding;
    else if (!defaults.project_root || lexically_within(absolute_path, *defaults.project_root))
        chosen = &defaults.project_encoding;
    if (*chosen == "utf-8") return std::nullopt;
    return *chosen;
}

}  // namespace tarnwick::editor::filedefaults
