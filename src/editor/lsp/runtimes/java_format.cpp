/*
 * Turns the chosen Java code style into the settings object jdtls takes, or none when its defaults
 * should stand. For the built-in choice, java_format_settings first brings the profile file on
 * disk up to date and then points to it; for a custom one it only works out the path. The profile
 * text lives in the program and the file is a copy of it, so edits to that file are overwritten
 * the next time the settings are built.
 */
#include "editor/lsp/runtimes/java_format.h"

#include <system_error>

#include "core/atomic_write.h"
#include "core/error_log.h"
#include "core/utf8.h"
#include "editor/lsp/runtimes/files.h"

namespace tarnwick::editor::lsp::runtimes {

using nlohmann::json;

namespace {

// IntelliJ IDEA's Java defaults where they differ from Eclipse's built-in profile: spaces, a
// continuation indent of two levels, a margin of 120 for code and comments, line breaks and line
// comments kept as written, and up to two blank lines.
constexpr std::string_view kIntellijProfile = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<profiles version="23">
<profile kind="CodeFormatterProfile" name="IntelliJ IDEA" version="23">
<setting id="org.eclipse.jdt.core.formatter.tabulation.char" value="space"/>
<setting id="org.eclipse.jdt.core.formatter.tabulation.size" value="4"/>
<setting id="org.eclipse.jdt.core.formatter.indentation.size" value="4"/>
<setting id="org.eclipse.jdt.core.formatter.continuation_indentation" value="2"/>
<setting id="org.eclipse.jdt.core.formatter.continuation_indentation_for_array_initializer" value="2"/>
<setting id="org.eclipse.jdt.core.formatter.lineSplit" value="120"/>
<setting id="org.eclipse.jdt.core.formatter.comment.line_length" value="120"/>
<setting id="org.eclipse.jdt.core.formatter.join_wrapped_lines" value="false"/>
<setting id="org.eclipse.jdt.core.formatter.comment.format_line_comments" value="false"/>
<setting id="org.eclipse.jdt.core.formatter.number_of_empty_lines_to_preserve" value="2"/>
<setting id="org.eclipse.jdt.core.formatter.indent_switchstatements_compare_to_switch" value="true"/>
<setting id="org.eclipse.jdt.core.formatter.insert_new_line_at_end_of_file_if_missing" value="insert"/>
</profile>
</profiles>
)";

// True means the file now holds the built-in text. The comparison comes first, so a current file
// is not rewritten; one that is missing, changed or not valid UTF-8 compares unequal and is
// written anew.
bool write_intellij_profile(const fs::path& file) {
    if (read_utf8_file(file) == std::optional<std::string>(kIntellijProfile)) return true;
    std::error_code ec;
    // The error code is tested rather than the return value, which is also false when the folder
    // already exists.
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        app::log_error("[lsp] jdtls: cannot write the IntelliJ IDEA formatter profile: " + ec.message());
        return false;
    }
    if (auto written = app::write_file_atomic(file, kIntellijProfile, true); !written) {
        app::log_error("[lsp] jdtls: cannot write the IntelliJ IDEA formatter profile: " +
                       written.error().message);
        return false;
    }
    return true;
}

// Wraps the inner object, so {"url": "f"} becomes {"java": {"format": {"settings": {"url":
// "f"}}}}.
json format_settings(json settings) { return {{"java", {{"format", {{"settings", std::move(settings)}}}}}}; }

}  // namespace

std::string_view intellij_formatter_profile() { return kIntellijProfile; }

fs::path intellij_formatter_file(const fs::path& data_folder) {
    return data_folder / "lsp" / "jdtls" / "intellij-idea-formatter.xml";
}

std::optional<json> java_format_settings(const JavaFormatter& formatter, const fs::path& project_root,
                                         const fs::path& data_folder) {
    if (formatter.formatter == "intellij") {
        const fs::path file = intellij_formatter_file(data_folder);
        // Without the file on disk the URL would lead nowhere, so no settings are given; the
        // reason is already in the error log.
        if (!write_intellij_profile(file)) return std::nullopt;
        return format_settings({{"url", path_text(file)}, {"profile", kIntellijProfileName}});
    }
    // An unset formatter, "default" and any unknown name end here. The path is tested in the same
    // condition, before it is read below.
    if (formatter.formatter != "custom" || !formatter.path) return std::nullopt;
    const std::string given = app::trimmed_unicode(*formatter.path);
    // A path of nothing but blanks would otherwise resolve to the project folder itself.
    if (given.empty()) return std::nullopt;
    // The file's first profile is the one jdtls takes when none is named.
    const fs::path file = (project_root / fs::path(given)).lexically_normal();
    return format_settings({{"url", path_text(file)}});
}

}  // namespace tarnwick::editor::lsp::runtimes
