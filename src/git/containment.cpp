/*
 * Finds out whether git, working in a folder, would write into some other repository, and words
 * the cause. A folder is first traced up to the nearest `.git`; git is then asked which work tree,
 * git folder and common folder it would use there, and those three are judged against the
 * repository's own path. Paths are compared in resolved form, so a link to the same place is no
 * difference.
 */
#include "git/containment.h"

#include <fstream>

#include "core/utf8.h"
#include "git/runner.h"
#include "platform/process.h"

namespace tarnwick::git {
namespace {

std::string shown(const fs::path& path) { return app::to_valid_utf8(path.string()); }

// Resolves links in the part of the path that exists and normalises the rest, so a path not yet
// created can still be compared; on an error only the text is normalised.
fs::path real(const fs::path& path) {
    std::error_code ec;
    auto canonical = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

// Compares whole path parts, not characters: /a/bc does not lie within /a/b, while a folder does
// lie within itself.
bool within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// None for a file that cannot be read, is empty or has a first line over 4096 bytes; a blank first
// line comes back as an empty string, which the caller must test.
std::optional<std::string> first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line) || line.size() > 4096) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// `git worktree add` wrote the checkout's `.git` file into <git dir>/gitdir.
bool registered_worktree(const fs::path& checkout, const fs::path& git_dir, const fs::path& common) {
    if (real(git_dir.parent_path()) != real(common / "worktrees")) return false;
    // A `.git` file copied elsewhere names the same git folder, so that link alone proves nothing;
    // the one back must name this checkout too. It may be relative, and then starts at the git
    // folder.
    auto back = first_line(git_dir / "gitdir");
    if (!back || back->empty()) return false;
    fs::path link(*back);
    if (link.is_relative()) link = git_dir / link;
    return real(link) == real(checkout / ".git");
}

// For /r/lib/x with its git folder in /r/.git/modules/lib/x, the climb tries /r/lib, then matches
// at /r.
bool submodule_folder(const fs::path& checkout, const fs::path& git_dir) {
    for (fs::path at = checkout.parent_path(); !at.empty(); at = at.parent_path()) {
        if (within(git_dir, real(at / ".git" / "modules"))) return true;
        // The root is its own parent, so without this the climb would never end.
        if (at == at.root_path()) break;
    }
    return false;
}

}  // namespace

std::optional<std::string> git_folders_outside(const fs::path& repo) {
    const fs::path root = real(repo);
    // git answers in the order asked, one line each, which fixes lines[0] to lines[2] below; the
    // path format comes first because it applies to the options after it.
    auto options =
        spawn_options(git_command_args(repo, {"rev-parse", "--path-format=absolute", "--show-toplevel",
                                              "--absolute-git-dir", "--git-common-dir"}));
    auto output = platform::run_and_capture(options);
    // Not a repository at all: the caller's own check names that.
    if (!output || output->status.as_code() != 0) return std::nullopt;
    std::vector<fs::path> lines;
    std::string_view text = output->out;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.emplace_back(std::string(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (lines.size() < 3) return std::nullopt;
    return git_folders_outside(repo, lines[0], lines[1], lines[2]);
}

std::optional<std::string> git_folders_outside(const fs::path& repo, const fs::path& work_tree,
                                               const fs::path& git_folder, const fs::path& common_folder) {
    const fs::path root = real(repo);
    const fs::path top = real(work_tree), git_dir = real(git_folder), common = real(common_folder);
    if (top != root)
        return "the work tree of " + shown(repo) + " is " + shown(top) + " (core.worktree), outside it";
    const bool git_dir_inside = within(git_dir, root);
    if (!git_dir_inside && !registered_worktree(root, git_dir, common) && !submodule_folder(root, git_dir))
        return "the git folder of " + shown(repo) + " is " + shown(git_dir) + " (its .git file), outside it";
    // Asked only when the git folder is inside: an accepted worktree or submodule rightly has its
    // common folder elsewhere.
    if (!within(common, root) && git_dir_inside)
        return "the common git folder of " + shown(repo) + " is " + shown(common) + ", outside it";
    return std::nullopt;
}

std::optional<fs::path> folder_holding_git(const fs::path& folder) {
    std::error_code ec;
    for (fs::path at = real(folder); !at.empty(); at = at.parent_path()) {
        // The link itself is looked at, not its target, so a dangling `.git` link still ends the
        // climb.
        if (fs::exists(fs::symlink_status(at / ".git", ec))) return at;
        if (at == at.root_path()) break;
    }
    return std::nullopt;
}

std::optional<std::string> git_writes_outside(const fs::path& folder) {
    if (auto at = folder_holding_git(folder)) return git_folders_outside(*at);
    return std::nullopt;
}

Result<void> refuse_writes_outside(const fs::path& folder, std::string_view what) {
    if (auto outside = git_writes_outside(folder))
        return std::unexpected(errors::git_error(std::string(what) + ": " + *outside));
    return {};
}

}  // namespace tarnwick::git
