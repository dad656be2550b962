/*
 * Extracts the language servers from a settings document and builds the path of a local Gradle
 * program, answering with an empty result when there is nothing usable.
 */
#include "settings/language_tools.h"

namespace tarnwick::editor::settings {

TextMap<LanguageServerSettings> read_user_language_servers(const Json& document) {
    if (!document.is_object()) return {};
    const auto servers = document.find("languageServers");
    if (servers == document.end() || !servers->is_object()) return {};
    auto read = read_value<TextMap<LanguageServerSettings>>(*servers);
    return read ? std::move(*read) : TextMap<LanguageServerSettings>{};
}

std::optional<std::string> gradle_local_program(const GradleSettings& gradle, PathStyle style) {
    // The empty test also protects back() below, which needs a character.
    if (gradle.distribution != GradleDistribution::local || gradle.home.empty()) return std::nullopt;
    const bool windows = style == PathStyle::windows;
    std::string program = gradle.home;
    // A home given with its closing separator does not get a second one.
    const char last = program.back();
    // A backslash counts as a separator in Windows style alone: "C:\g\" gives
    // "C:\g\bin\gradle.bat".
    if (last != '/' && !(windows && last == '\\')) program += windows ? '\\' : '/';
    program += windows ? "bin\\gradle.bat" : "bin/gradle";
    return program;
}

}  // namespace tarnwick::editor::settings
