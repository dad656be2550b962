/*
 * Decides whether one path below a root is left out, asking the cheap tests before the ignore
 * files. The parsed rules are cached per folder, so an instance keeps answering from the text it
 * read first, and a changed .gitignore needs a new instance.
 */
#include "editor/files/ignore.h"

#include "core/store.h"

namespace tarnwick::editor::files {

std::vector<std::string> default_exclude_globs() { return {"**/.git", "**/node_modules", "**/target"}; }

IgnoreRules::IgnoreRules(fs::path root, std::vector<std::string> globs)
    : root_(std::move(root)), globs_(std::move(globs)) {}

// The returned reference stays valid while further folders are added, since inserting into a
// std::map moves no element. A folder without rules is cached as nullopt, which spares reading it
// again.
const std::optional<app::IgnoreMatcher>& IgnoreRules::rules_of(const std::string& folder) {
    auto found = cache_.find(folder);
    if (found != cache_.end()) return found->second;
    // As git reads them: the root's .gitignore overrides the repository's exclude file.
    std::vector<fs::path> files;
    if (folder.empty()) files.push_back(root_ / ".git" / "info" / "exclude");
    files.push_back((folder.empty() ? root_ : root_ / folder) / ".gitignore");
    std::optional<app::IgnoreMatcher> rules;
    for (const auto& file : files) {
        // The repository's text: read below the root, a FIFO or a device passed over.
        auto text = app::read_rooted_file(root_, file, app::IgnoreMatcher::kIgnoreFileBytes);
        if (!text || !*text || (*text)->empty()) continue;
        if (!rules) rules.emplace();
        rules->add_text(**text);
    }
    return cache_.emplace(folder, std::move(rules)).first->second;
}

bool IgnoreRules::ignored(std::string_view relative, bool is_dir) {
    const auto slash = relative.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    if (name == ".git") return true;
    for (const auto& glob : globs_)
        if (app::wildmatch(glob, relative, true)) return true;
    // The nearest folder's rules first: a deeper .gitignore overrides the ones above it.
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    // For "a/b/c.txt" the folders tried are "a/b", "a" and "", matched against "c.txt", "b/c.txt"
    // and "a/b/c.txt". The first verdict ends the walk; a path without one at the root is kept.
    for (;;) {
        if (const auto& rules = rules_of(std::string(folder))) {
            const auto inside = folder.empty() ? relative : relative.substr(folder.size() + 1);
            const auto verdict = rules->match(inside, is_dir);
            if (verdict == app::IgnoreMatcher::Verdict::ignored) return true;
            if (verdict == app::IgnoreMatcher::Verdict::allowed) return false;
        }
        if (folder.empty()) return false;
        const auto up = folder.rfind('/');
        folder = up == std::string_view::npos ? std::string_view() : folder.substr(0, up);
    }
}

}  // namespace tarnwick::editor::files
