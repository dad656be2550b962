// Lombok's jar for a project that uses it, from Maven's local repository: the version the pom.xml
// declares when it can be read, else the newest installed. Only reads; never downloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace tarnwick::editor::lsp::runtimes {

namespace fs = std::filesystem;

std::optional<fs::path> find_lombok_agent(const std::optional<fs::path>& home, const fs::path& root);
// settings.xml's localRepository, else ~/.m2/repository.
fs::path maven_local_repository(const fs::path& home);
// Whether the folder and its subfolders to `depth` use Lombok; the first declared version found.
bool scan_lombok_usage(const fs::path& folder, int depth, std::optional<std::string>& version);
std::optional<std::string> find_lombok_dependency(std::string_view pom);
std::optional<std::string> xml_element_text(std::string_view text, std::string_view name);
std::string strip_xml_comments(std::string_view text);
std::optional<fs::path> lombok_jar_for_version(const fs::path& lombok_folder, std::string_view version);

struct LombokVersion {
    std::uint32_t major = 0, minor = 0, patch = 0;
    std::string name;
    auto operator<=>(const LombokVersion&) const = default;
};
// Ascending; none when the folder cannot be listed.
std::optional<std::vector<LombokVersion>> lombok_versions(const fs::path& lombok_folder);

}  // namespace tarnwick::editor::lsp::runtimes
