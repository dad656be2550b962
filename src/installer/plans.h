// What installing a tool means on a given platform: the package-manager commands in order, the
// release to fetch, or why it cannot be installed there; and the one-line text that tells the user.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "installer/catalogue.h"
#include "installer/runner.h"

namespace tarnwick::installer {

// The source an install uses: a rustup tool with a fallback becomes its release when rustup is not
// found.
using EffectiveSource = std::variant<Npm, Pip, Go, Gem, DotnetTool, Rustup, ReleaseSource>;

EffectiveSource effective_source(const ToolSpec& tool, bool rustup_found, const ReleaseOrigins& origins);
InstallSourceKind source_kind(const EffectiveSource& source);
bool is_release(const EffectiveSource& source);
// The program a package manager source runs ("npm", "python3", "go", ...); empty for a release.
std::string manager_program(const EffectiveSource& source, std::string_view os = "linux");

struct Commands {
    std::vector<ToolCommand> commands;
};
struct Download {
    ReleaseSource release;
};
struct Unavailable {
    std::string text;
};
using InstallPlan = std::variant<Commands, Download, Unavailable>;

// os "windows" gives the Windows layout (backslashes, Scripts\python.exe, `python`); any other os
// the Linux one (bin/python, `python3`).
InstallPlan plan_install(const ToolSpec& tool, const EffectiveSource& source, std::string_view tools_folder,
                         std::string_view os, std::string_view arch);

bool release_supports_platform(const ReleaseSource& release, std::string_view os, std::string_view arch);
std::string release_page_text(const ReleaseSource& release, const ReleaseOrigins& pages = {});

// The plan's text for the given tools folder on this platform.
std::string install_command_text(const ToolSpec& tool, const EffectiveSource& source,
                                 std::string_view tools_folder, std::string_view os = "linux",
                                 std::string_view arch = "x86_64");

// The addresses a person opens for a release (not the API hosts the downloads use).
ReleaseOrigins release_pages();

}  // namespace tarnwick::installer
