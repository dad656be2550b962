// What the language and tool sections give beyond their records: the user's language servers read
// alone from a settings document, and the Gradle program a local distribution names.
#pragma once

#include <optional>
#include <string>

#include "settings/generated/languages.h"
#include "settings/generated/tools.h"

namespace tarnwick::editor::settings {

// The `languageServers` of a merged settings document, by the same readers as the whole tree. An
// absent member, one that is no object or an entry that fails to read gives the empty map: the
// tree's own read reports the fault.
TextMap<LanguageServerSettings> read_user_language_servers(const Json& document);

enum class PathStyle { posix, windows };

// The program of a `local` distribution: <home>/bin/gradle, or <home>\bin\gradle.bat in the Windows
// form. Nothing for the wrapper or for an empty home.
std::optional<std::string> gradle_local_program(const GradleSettings& gradle, PathStyle style);

}  // namespace tarnwick::editor::settings
