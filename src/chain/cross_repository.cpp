/*
 * Builds a Markdown note that tells where the work of a task's dependencies can be read, and
 * collects the worktrees that exist on disk. write_cross_repository_document names the file, fills
 * it with cross_repository_text and hands the one path to both roles. checked_out_worktrees and
 * context_pairs are independent of the note: one picks the paths, the other turns paths into
 * command arguments.
 */
#include "chain/cross_repository.h"

#include <algorithm>

#include "chain/names.h"
#include "core/error_log.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "git/paths.h"

namespace tarnwick::chain {

namespace {
constexpr std::string_view kIntroduction =
    "# Where the work of the tasks you depend on is\n\nThis task belongs to a development whose tasks are "
    "merged "
    "into a development branch of each repository, and that\nbranch reaches the repository's trunk only when "
    "the "
    "development is proposed \u2014 after this task is done.\n\n";
}  // namespace

// Expects at least one location: the closing sentence lists the trunks and would name none for an
// empty list. The caller returns before that.
std::string cross_repository_text(const std::vector<DependencyLocation>& locations) {
    std::string out(kIntroduction);
    std::vector<std::string> trunks;
    for (const auto& at : locations) {
        const std::string clone = at.clone.string();
        std::string place;
        if (at.checked_out)
            place = " It is checked out\n  at `" + at.worktree.string() +
                    "`; read it there, or with `git -C " + clone + " show " + at.branch + ":<path>`.";
        else
            place = "\n  Its worktree `" + at.worktree.string() + "` is not on disk; read it with `git -C " +
                    clone + " show " + at.branch + ":<path>`.";
        out += "- `" + at.task + "` (`" + at.repository + "`): in branch `" + at.branch +
               "` of the clone at `" + clone + "`, NOT in `" + at.trunk + "`." + place + "\n";
        // Keeps each trunk name once, in order of first appearance, so locations on main, main and
        // master close with "`main` or `master`".
        if (std::ranges::find(trunks, at.trunk) == trunks.end()) trunks.push_back(at.trunk);
    }
    out +=
        "\nWherever your task says `" + app::joined(trunks, "` or `") +
        "` of one of these repositories, read that branch instead. These are places to read:\ndo not commit "
        "there.\n";
    return out;
}

std::vector<RoleDocument> write_cross_repository_document(const std::vector<DependencyLocation>& locations,
                                                          const DocumentNaming& naming) {
    if (locations.empty()) return {};
    auto path = instruction_document_path(naming, "cross-repository");
    if (!path) {
        app::log_error("[chain] no file could be named for the cross-repository document");
        return {};
    }
    if (!write_run_document(*path, cross_repository_text(locations), "the cross-repository document"))
        return {};
    // Both entries point to the same file; it is written once.
    return {{*path, "developer"}, {*path, "reviewer"}};
}

// Appends to args and leaves what is already there, adding two elements per path.
void context_pairs(std::vector<std::string>& args, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        args.emplace_back("--context");
        args.push_back(path.string());
    }
}

// Several dependencies can share a worktree, so paths are compared with git::same_path_text rather
// than by plain equality. The first spelling met is the one returned.
std::vector<fs::path> checked_out_worktrees(const std::vector<DependencyLocation>& locations) {
    std::vector<fs::path> out;
    for (const auto& at : locations) {
        if (!at.checked_out) continue;
        if (std::ranges::none_of(
                out, [&](const fs::path& seen) { return git::same_path_text(seen, at.worktree); }))
            out.push_back(at.worktree);
    }
    return out;
}

}  // namespace tarnwick::chain
