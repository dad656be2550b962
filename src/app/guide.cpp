/*
 * Builds the guide's path from the shell's resource folder or the executable's own folder and
 * answers the command with it.
 */
#include "app/guide.h"

#include <algorithm>
#include <system_error>

#include "app/application.h"
#include "core/utf8.h"

namespace tarnwick::app {

std::optional<std::string> guide_path_text(const std::optional<std::filesystem::path>& resource_dir,
                                           const std::optional<std::filesystem::path>& program_dir) {
    // The choice rests on whether a resource folder is known, not on what it holds: with /a and /b
    // given, the result is /a/tarnwick.md even if only /b has the file.
    const std::optional<std::filesystem::path>& folder = resource_dir ? resource_dir : program_dir;
    if (!folder) return std::nullopt;
    std::string text = to_valid_utf8((*folder / kGuideFileName).native());
    std::ranges::replace(text, '\\', '/');
    return text;
}

std::optional<std::filesystem::path> program_dir() {
    std::error_code ec;
    // The kernel's link names the running binary, so neither the working directory nor argv[0]
    // matters.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

void tarnwick_guide(CommandCall call, App& app) {
    const auto path = guide_path_text(app.shell.resource_dir(), program_dir());
    call.answer(path);
}

}  // namespace tarnwick::app
