/*
 * Runs git status, parses its NUL-separated output and filters file-system events by path. The
 * functions that read from git go through status_output, then either parse_git_status, which keeps
 * states and staging, or porcelain_paths, which keeps names alone; a failed run returns its error
 * unparsed. The path filters run no git and share one component splitter. Fields are views into
 * git's output, which must outlive them, while the results own their strings.
 */
#include "git/status.h"

#include <algorithm>
#include <charconv>

#include "core/path_text.h"
#include "core/utf8.h"
#include "git/runner.h"

namespace tarnwick::git {
namespace {

// Indexed by the enum's numeric value, so the order must match ChangeKind: renamed is 4 and gives
// "renamed".
constexpr std::string_view kChangeNames[] = {"modified",  "added",   "deleted",
                                             "untracked", "renamed", "conflicted"};

// The NUL-separated fields of -z output.
std::vector<std::string_view> fields_of(std::string_view output) {
    // A NUL ends a field, so "a\0b\0" gives two fields and no empty third; a last field without
    // its NUL is still kept.
    std::vector<std::string_view> fields;
    while (!output.empty()) {
        auto end = output.find('\0');
        fields.push_back(output.substr(0, end));
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return fields;
}

std::uint32_t read_u32(std::string_view text) {
    // from_chars accepts neither leading space nor a plus sign, so both go first. Leftover text
    // ("12x") or a number past 32 bits (4294967296) gives 0.
    text = app::trim_unicode_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

void read_header(std::string_view text, GitStatus& status) {
    std::string_view branch_part = text, tracking;
    // "main...origin/main [ahead 2, behind 1]" leaves "ahead 2, behind 1" in tracking, which the
    // loop below takes piece by piece.
    if (auto open = text.find(" ["); open != std::string_view::npos) {
        branch_part = text.substr(0, open);
        tracking = text.substr(open + 2);
        while (tracking.ends_with(']')) tracking.remove_suffix(1);
    }
    // Without an upstream there is no "..." and npos keeps the whole part. Git forbids ".." in
    // branch names, so the cut cannot fall inside one.
    status.branch = std::string(app::trim_unicode_space(branch_part.substr(0, branch_part.find("..."))));
    status.ahead = status.behind = 0;
    while (!tracking.empty()) {
        auto end = tracking.find(", ");
        auto piece = tracking.substr(0, end);
        if (piece.starts_with("ahead ")) status.ahead = read_u32(piece.substr(6));
        if (piece.starts_with("behind ")) status.behind = read_u32(piece.substr(7));
        if (end == std::string_view::npos) break;
        tracking.remove_prefix(end + 2);
    }
}

// A copy counts as added and a type change as modified. A space, meaning no change on that side,
// has no kind and adds no entry.
std::optional<ChangeKind> letter_kind(char letter) {
    switch (letter) {
        case 'A':
        case 'C':
            return ChangeKind::added;
        case 'D':
            return ChangeKind::deleted;
        case 'M':
        case 'T':
            return ChangeKind::modified;
        case 'R':
            return ChangeKind::renamed;
        default:
            return std::nullopt;
    }
}

Result<std::string> status_output(const fs::path& folder, std::vector<std::string> args,
                                  std::string_view what) {
    auto command = git_command(folder);
    // No optional locks: a status read runs beside the user's own git commands and must not take
    // the index lock from them.
    command.args_from({"--no-optional-locks", "-c", "core.quotepath=off"}).args_from(args);
    return run_git_output_bytes(command, what);
}

// The paths of porcelain -z output: a rename or copy gives its old path, then its new one.
std::vector<std::string> porcelain_paths(std::string_view output) {
    auto fields = fields_of(output);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto record = fields[i];
        // Two state letters, a space and at least one byte of name make 4, which also keeps
        // record[0] and record[1] in range.
        if (record.size() < 4) continue;
        std::string path = app::to_valid_utf8(record.substr(3));
        bool moved = record[0] == 'R' || record[0] == 'C' || record[1] == 'R' || record[1] == 'C';
        // Under -z the record holds the new path and the next field the old one. Consuming that
        // field with ++i keeps it from being read as a record.
        if (moved && i + 1 < fields.size() && !fields[i + 1].empty())
            paths.push_back(app::to_valid_utf8(fields[++i]));
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

// Doubled, leading and trailing separators give no empty parts: "/features//a/" becomes "features"
// and "a".
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        auto end = path.find_first_of("/\\");
        auto part = path.substr(0, end);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return parts;
}

}  // namespace

std::string_view change_kind_name(ChangeKind kind) { return kChangeNames[static_cast<int>(kind)]; }

nlohmann::ordered_json to_json(const GitStatus& status) {
    auto list = [](const std::vector<ChangeEntry>& entries) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& entry : entries) {
            nlohmann::ordered_json item;
            item["path"] = app::path_to_text(entry.path);
            item["state"] = std::string(change_kind_name(entry.state));
            out.push_back(std::move(item));
        }
        return out;
    };
    nlohmann::ordered_json out;
    out["root"] = app::path_to_text(status.root);
    out["branch"] = status.branch;
    out["expectedBranch"] = status.expected_branch;
    out["ahead"] = status.ahead;
    out["behind"] = status.behind;
    out["staged"] = list(status.staged);
    out["unstaged"] = list(status.unstaged);
    return out;
}

GitStatus parse_git_status(std::string_view output, std::string root, std::string expected_branch) {
    GitStatus status{.root = std::move(root), .expected_branch = std::move(expected_branch)};
    auto fields = fields_of(output);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto record = fields[i];
        if (record.size() < 3) continue;
        // Tested before the length check below, because "## " is itself 3 bytes, while an ordinary
        // record of 3 has no name.
        if (record.starts_with("## ")) {
            read_header(app::to_valid_utf8(record.substr(3)), status);
            continue;
        }
        if (record.size() == 3) continue;
        char x = record[0], y = record[1];
        // The name's bytes, so a name that is not UTF-8 still finds its file (the answer carries
        // path text).
        std::string path(record.substr(3));
        // The old name of a rename or copy follows as a field of its own.
        if (x == 'R' || x == 'C' || y == 'R' || y == 'C') ++i;
        // Unmerged pairs come first: letter by letter, "AA" would be taken as added on both sides.
        // A conflict is listed once, under unstaged.
        if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D')) {
            status.unstaged.push_back({path, ChangeKind::conflicted});
        } else if (x == '?' && y == '?') {
            status.unstaged.push_back({path, ChangeKind::untracked});
        } else {
            // x is the index side and y the worktree side, so "RM" gives renamed in staged and
            // modified in unstaged.
            if (auto kind = letter_kind(x)) status.staged.push_back({path, *kind});
            if (auto kind = letter_kind(y)) status.unstaged.push_back({path, *kind});
        }
    }
    auto by_path = [](const ChangeEntry& a, const ChangeEntry& b) { return a.path < b.path; };
    std::ranges::stable_sort(status.staged, by_path);
    std::ranges::stable_sort(status.unstaged, by_path);
    return status;
}

Result<GitStatus> read_git_status(const fs::path& folder, std::string expected_branch) {
    auto output = status_output(folder, {"status", "--porcelain=v1", "-b", "--untracked-files=all", "-z"},
                                "reading the status");
    if (!output) return std::unexpected(output.error());
    return parse_git_status(*output, folder.string(), std::move(expected_branch));
}

Result<std::vector<fs::path>> changed_paths(const fs::path& repo) {
    // By git's default an untracked folder is one entry here, such as "new/", not its files.
    auto output =
        status_output(repo, {"status", "--porcelain", "-z"}, "checking for changes in " + repo.string());
    if (!output) return std::unexpected(output.error());
    std::vector<fs::path> paths;
    for (auto& path : porcelain_paths(*output)) paths.push_back(repo / path);
    return paths;
}

Result<std::vector<std::string>> changed_relative_paths(const fs::path& repo) {
    auto output = status_output(repo, {"status", "--porcelain", "--untracked-files=all", "-z"},
                                "listing the changes in " + repo.string());
    if (!output) return std::unexpected(output.error());
    auto paths = porcelain_paths(*output);
    for (auto& path : paths) std::ranges::replace(path, '\\', '/');
    return paths;
}

// An empty path is the root itself and counts. Inside .git, "index" and "HEAD" pass, while
// ".git/index.lock", ".git/refs/heads/main" and ".git" alone do not.
bool is_status_relevant_path(std::string_view relative) {
    auto parts = components(relative);
    if (parts.empty()) return true;
    if (parts[0] != ".git") return true;
    return parts.size() >= 2 && (parts[1] == "index" || parts[1] == "HEAD");
}

// The yaml file counts only at the top: "docs/project-model.yaml" does not match.
bool is_governance_model_path(std::string_view relative) {
    auto parts = components(relative);
    if (parts.empty()) return false;
    if (parts.size() == 1 && parts[0] == "project-model.yaml") return true;
    return parts[0] == "features" || parts[0] == "model";
}

// Expects a path relative to the git folder itself, since "objects" is looked for as the first
// part. "refs/heads/main" passes, "refs/heads/main.lock" does not.
bool is_git_dir_change_relevant(std::string_view relative) {
    auto parts = components(relative);
    if (parts.empty() || parts[0] == "objects") return false;
    return !parts.back().ends_with(".lock");
}

std::optional<bool> event_touches_governance_model(const fs::path& root, const std::vector<fs::path>& paths) {
    std::optional<bool> touched;
    for (const auto& path : paths) {
        auto relative = path.lexically_relative(root);
        // lexically_relative gives an empty path when the two cannot be related, and a leading
        // ".." means outside the root.
        if (relative.empty() || *relative.begin() == "..") continue;
        std::string text = relative == "." ? std::string() : relative.generic_string();
        if (!is_status_relevant_path(text)) continue;
        // Only a path that matters gets here, so none becomes at least false, and true stays true.
        // ".git/index" with "features/a" gives true, ".git/index" alone false, ".git/objects/x"
        // alone none.
        touched = touched.value_or(false) || is_governance_model_path(text);
    }
    return touched;
}

}  // namespace tarnwick::git
