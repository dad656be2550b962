// Gitignore patterns as git reads them, for version control and the editor's watcher alike: comments,
// escaped and trailing blanks, negation, folder-only patterns, anchoring (a slash before the end),
// "*", "?", "[...]" and "**", the last matching line winning. Paths are relative to the folder the
// rules govern, "/"-separated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app {

// git's wildmatch: `pathname` keeps "*" and "?" from crossing "/", with "**" spanning folders.
bool wildmatch(std::string_view pattern, std::string_view text, bool pathname);

class IgnoreMatcher {
public:
    // One line of an ignore file; false when it holds no rule (blank, comment).
    bool add_line(std::string_view line);
    // The first `max_lines` lines of an ignore file's text; whether one of them held a rule.
    bool add_text(std::string_view text, std::size_t max_lines = kIgnoreFileLines);

    // What is read of one ignore file, the repository's text: a huge one cannot stall a scan.
    static constexpr std::size_t kIgnoreFileLines = 100'000;
    static constexpr std::uint64_t kIgnoreFileBytes = 16u << 20;

    enum class Verdict { none, ignored, allowed };
    // The last rule that matches the path itself.
    Verdict match(std::string_view relative, bool is_dir) const;
    // The first of the path and its parent folders, walking up, that some rule matches decides.
    bool ignores_path_or_parent(std::string_view relative, bool is_dir) const;
    // As git decides: a path inside an ignored folder is ignored whatever its own rules say.
    bool is_ignored(std::string_view relative, bool is_dir) const;

    std::size_t size() const { return rules_.size(); }

private:
    struct Rule {
        std::string pattern;
        bool negated = false;
        bool dir_only = false;
        bool basename_only = false;
    };
    std::vector<Rule> rules_;
};

}  // namespace tarnwick::app
