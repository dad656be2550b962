// The Java formatting profile of the code style, as jdtls takes it: the Eclipse formatter XML its
// `java.format.settings.url` names and the profile `java.format.settings.profile` picks in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnwick::editor::lsp::runtimes {

namespace fs = std::filesystem;

// What `editor.codeStyle.languages.java` chose: `formatter` "default", "intellij" or "custom", and
// `formatterPath` for "custom", absolute or relative to the project.
struct JavaFormatter {
    std::optional<std::string> formatter;
    std::optional<std::string> path;
    bool operator==(const JavaFormatter&) const = default;
};

inline constexpr std::string_view kIntellijProfileName = "IntelliJ IDEA";
// The built-in IntelliJ IDEA profile as an Eclipse formatter XML, and where it is kept.
std::string_view intellij_formatter_profile();
fs::path intellij_formatter_file(const fs::path& data_folder);

// {"java": {"format": {"settings": {"url", "profile"}}}} for a profile other than the default (the
// built-in one written first when missing or changed), none for the default, for "custom" without
// a path and when the built-in one cannot be written.
std::optional<nlohmann::json> java_format_settings(const JavaFormatter& formatter,
                                                   const fs::path& project_root, const fs::path& data_folder);

}  // namespace tarnwick::editor::lsp::runtimes
