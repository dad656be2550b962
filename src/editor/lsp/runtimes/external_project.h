// One external project for tsserver over a root folder without a tsconfig.json or jsconfig.json:
// its script files, walked as git would list them (ignore files honoured, hidden entries and
// node_modules left out), at most 10,000 files and 16 MiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::editor::lsp::runtimes {

namespace fs = std::filesystem;

inline constexpr std::size_t kExternalProjectMaxFiles = 10'000;
inline constexpr std::uintmax_t kExternalProjectMaxBytes = 16 * 1024 * 1024;

// The root's script files in walk order (names in byte order, depth first), within the limits.
std::vector<fs::path> external_project_files(const fs::path& root);
nlohmann::json external_project_root_files(const std::vector<fs::path>& files);
// The params of the `workspace/executeCommand` that declares the project; none when the root has a
// project file of its own or no script file.
std::optional<nlohmann::json> external_project_command(const fs::path& root);

}  // namespace tarnwick::editor::lsp::runtimes
