// What changes below a root count. The `files.exclude` patterns of a root as one matcher, shared by
// the project tree's listing, the watch of the roots and the editor index; and the changes a watched
// root collected since they were last passed on, taken out of the pending table and split by kind
// (0, 1, anything else), each list in ascending path order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::editor {

// A compiled set of exclude globs. The dialect: `*` any run of characters, `?` one character, `**`
// any number of folders, `[...]`/`[!...]` classes, `{a,b}` alternatives. Matching is case-sensitive,
// `*` and `?` also match "/", a backslash is an ordinary character, and a pattern must match the
// whole text ("**/" in front lets it match at any depth).
class GlobSet {
public:
    struct Token;
    using Alternative = std::vector<Token>;
    explicit GlobSet(std::vector<Alternative> alternatives);
    ~GlobSet();
    bool matches(std::string_view text) const;
    // Whether the set matches `text` or one of its leading parts ("a", "a/b", "a/b/c").
    bool matches_path_or_ancestor(std::string_view text) const;
    // The matcher every alternative goes through when no shape of it is known; what the others
    // answer must be the same.
    bool matches_by_backtracking(std::string_view text) const;

private:
    // The common shapes, answered by a comparison or two instead of the backtracking match.
    struct Shapes {
        std::vector<std::string> names;     // "**/name" (no "/" in it): the last part is the name
        std::vector<std::string> suffixes;  // "**/a/b": the text is it or ends with "/" and it
        std::vector<std::string> inside;    // "**/name/**": it starts the text or follows a "/"
        std::vector<std::string> endings;   // "*.log", "**/*.log": the text ends with it
        std::vector<std::string> wholes;    // "a/b": the text is it
        std::vector<const Alternative*> rest;
    };
    bool matches_shapes(std::string_view text) const;
    bool matches_rest(std::string_view text) const;

    std::vector<Alternative> alternatives_;
    Shapes shapes_;
};

struct ExcludeMatcher {
    // None matches nothing.
    std::shared_ptr<const GlobSet> globs;
    // Set only on the default patterns' matcher: the watch then also drops what git ignores.
    bool honour_git_ignore = false;
};

// "**/.git", "**/node_modules", "**/target".
const std::vector<std::string>& default_exclude_patterns();

// gitError "'<pattern>' is not a valid pattern: <why>" for the first pattern that does not compile;
// an empty list matches nothing. Patterns are taken exactly as given.
Result<ExcludeMatcher> compile_exclude_patterns(const std::vector<std::string>& patterns);
// The default patterns with honour_git_ignore; never fails.
ExcludeMatcher default_exclude_matcher();

// `relative` is "/"-separated below the root; it is excluded when the set matches it or one of its
// leading parts ("a", "a/b", "a/b/c").
bool is_path_or_ancestor_excluded(const ExcludeMatcher& matcher, std::string_view relative);

using RootPending = std::map<std::string, std::uint8_t>;  // changed path -> kind
using PendingTable = std::map<std::filesystem::path, RootPending>;

struct RootChanges {
    std::filesystem::path root;
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::vector<std::string> third;
};

// Removes the root's collection from the table and answers it split; none when it had none.
std::optional<RootChanges> take_root_changes(PendingTable& table, const std::filesystem::path& root);

}  // namespace tarnwick::editor
