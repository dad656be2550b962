/*
 * Decides whether a branch's work has already reached an integration branch, by asking git and
 * changing nothing. Candidates are tried in order, the caller's preferred names ahead of the trunk
 * names, and the first that contains the branch settles the answer. If none does, the answer
 * carries the candidates that exist and the smallest count of commits the branch has beyond one of
 * them.
 */
#include "git/merge_state.h"

#include <charconv>
#include <optional>

#include "git/queries.h"
#include "git/runner.h"
#include "git/text.h"

namespace tarnwick::git {
namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

// A decimal count, a leading '+' allowed.
std::optional<std::uint64_t> read_count(std::string_view text) {
    text = app::trim_unicode_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    // The whole text must be digits: "+12" gives 12, while "12a", an empty text or a number beyond
    // 64 bits gives nothing.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

MergeState branch_merge_state(const fs::path& repo, std::string_view branch,
                              const std::vector<std::string>& preferred) {
    if (!is_git_repository(repo))
        return MergeUnknown{repo.string() + " ya no responde como repositorio de git"};
    if (local_branch_exists(repo, branch) != OptionalBool::yes) return BranchGone{};

    std::vector<std::string> candidates = preferred;
    for (auto name : trunk_names) {
        candidates.emplace_back(name);
        candidates.push_back("origin/" + std::string(name));
    }
    const std::string b(branch);
    std::vector<std::string> found;
    std::optional<std::uint64_t> fewest;
    for (const auto& candidate : candidates) {
        // The ^{commit} suffix makes a name count only when it leads to a commit; one that does
        // not is passed over without an error.
        if (!git_exits_zero(
                repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", candidate + "^{commit}"}))
            continue;
        found.push_back(candidate);
        switch (git_exit_test(repo, {"merge-base", "--is-ancestor", "--end-of-options", b, candidate})) {
            case OptionalBool::yes:
                return MergedInto{candidate};
            case OptionalBool::unknown:
                return MergeUnknown{"git could not compare '" + b + "' with '" + candidate + "'"};
            case OptionalBool::no:
                break;
        }
        // candidate..b counts commits reachable from the branch but not from the candidate: 5
        // beyond one and 2 beyond another leave fewest at 2.
        auto counted = run_git_args(repo, {"rev-list", "--count", "--end-of-options", candidate + ".." + b},
                                    "counting unmerged commits");
        if (!counted) continue;
        if (auto count = read_count(*counted); count && (!fewest || *count < *fewest)) fewest = count;
    }
    if (found.empty()) {
        std::vector<std::string> names(std::begin(trunk_names), std::end(trunk_names));
        return MergeUnknown{"no integration branch found in " + repo.string() + " (looked for " +
                            joined(names) + ")"};
    }
    if (!fewest) return MergeUnknown{"could not count what '" + b + "' has beyond " + joined(found)};
    return AheadOf{std::move(found), *fewest};
}

}  // namespace tarnwick::git
