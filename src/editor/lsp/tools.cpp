#include "editor/lsp/tools.h"

#include <algorithm>
#include <system_error>

#include "platform/process_lookup.h"

namespace tarnwick::editor::lsp {

std::vector<fs::path> tool_bin_folders(const fs::path& tools_folder) {
    std::vector<fs::path> folders = {tools_folder, tools_folder / "bin", tools_folder / "node_modules" / ".bin"};
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(tools_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().filename() == "node_modules" || !fs::is_directory(it->path(), type_ec)) continue;
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    for (const auto& entry : entries) {
        folders.push_back(entry / "bin");
        folders.push_back(entry);
    }
    return folders;
}

std::optional<std::string> join_path_list(const std::vector<std::string>& folders) {
    std::string joined;
    for (const auto& folder : folders) {
        if (folder.find(':') != std::string::npos) return std::nullopt;
        if (!joined.empty()) joined += ':';
        joined += folder;
    }
    return joined;
}

namespace {

std::optional<std::string> tool_folders_path(const fs::path& tools_folder) {
    std::vector<std::string> texts;
    for (const auto& folder : tool_bin_folders(tools_folder)) texts.push_back(folder.string());
    return join_path_list(texts);
}

}  // namespace

std::optional<fs::path> find_tool_program(const ToolSearchPaths& paths, std::string_view name) {
    if (auto found = platform::find_program_in_path(name, paths.path_value)) return found;
    if (!paths.tools_folder) return std::nullopt;
    auto folders = tool_folders_path(*paths.tools_folder);
    if (!folders) return std::nullopt;
    return platform::find_program_in_path(name, *folders);
}

std::string path_with_tool_folders(const ToolSearchPaths& paths) {
    std::vector<std::string> folders = platform::split_path_list(paths.path_value);
    if (paths.tools_folder)
        for (const auto& folder : tool_bin_folders(*paths.tools_folder)) folders.push_back(folder.string());
    return join_path_list(folders).value_or(paths.path_value);
}

}  // namespace tarnwick::editor::lsp
