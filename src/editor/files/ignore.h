// Which entries under a root a scan leaves out: anything named ".git", what the root's exclude globs
// match ("files.exclude"), and what the .gitignore files of the folders on the way and the
// repository's .git/info/exclude ignore. Each folder's ignore file is read once per scan.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ignore_match.h"

namespace tarnwick::editor::files {

namespace fs = std::filesystem;

// The globs when the settings name none.
std::vector<std::string> default_exclude_globs();

class IgnoreRules {
public:
    IgnoreRules(fs::path root, std::vector<std::string> globs);
    // `relative`: "/"-joined below the root, never empty. The folders above it are taken as kept
    // (a scan does not enter the folders it leaves out).
    bool ignored(std::string_view relative, bool is_dir);

private:
    const std::optional<app::IgnoreMatcher>& rules_of(const std::string& folder);

    fs::path root_;
    std::vector<std::string> globs_;
    std::map<std::string, std::optional<app::IgnoreMatcher>> cache_;
};

}  // namespace tarnwick::editor::files
