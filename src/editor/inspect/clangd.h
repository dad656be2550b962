// Whether the clangd in use is the one Apple ships, which runs no clang-tidy, and whether a
// `.clang-tidy` governs an inspected file: together they make the notice that the project's checks
// are missing. Only macOS has Apple's clangd; on Linux "/usr/bin/clangd" is LLVM's own, so there the
// notice is never due. Path predicates only: nothing is run.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

namespace tarnwick::editor::inspect {

namespace fs = std::filesystem;

inline constexpr std::string_view kClangTidyNotice =
    "Apple's clangd does not run clang-tidy, so checks from .clang-tidy are not shown. Install clangd (LLVM) "
    "to get them.";

bool is_apple_clangd(const fs::path& path);
// The path as seen when `mapping_root` stands for "/"; none when it lies outside.
std::optional<fs::path> map_under_root(const fs::path& mapping_root, const fs::path& path);
bool command_is_apple_clangd(const fs::path& mapping_root, const fs::path& command);
bool clang_tidy_config_applies(const fs::path& inspection_root, const fs::path& file_root,
                               const fs::path& file);

// The notice is due: on macOS only, for Apple's clangd and a file a `.clang-tidy` governs.
bool clang_tidy_notice_due(const fs::path& command, const fs::path& inspection_root,
                           const fs::path& file_root, std::span<const fs::path> files);

}  // namespace tarnwick::editor::inspect
