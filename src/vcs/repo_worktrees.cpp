/*
 * Lists, adds and removes a repository's worktrees through `git worktree`. The window-level
 * functions resolve the repository first; adding and removing then go through run_changing, while
 * listing runs git within a GitScope and marks the worktrees whose folder is in the host's owned
 * list. Removal consults the same list beforehand and refuses a match. Folders are compared in
 * canonical form where one can be had, so a symlinked spelling matches too. The command handlers
 * read their arguments and leave the rest to the blocking pool.
 */
#include "vcs/repo_worktrees.h"

#include <utility>

#include "core/try.h"
#include "core/utf8.h"
#include "git/worktree.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

constexpr std::string_view kHeadsPrefix = "refs/heads/";

// The trimmed value; "invalid <label> '<shown>'" when it is empty or starts with '-'.
Result<std::string> worktree_checked_arg(std::string_view value, std::string_view label,
                                         std::string_view shown) {
    std::string trimmed(app::trim_unicode_space(value));
    if (trimmed.empty() || trimmed.starts_with('-'))
        return std::unexpected(vcs_error("invalid " + std::string(label) + " '" + std::string(shown) + "'",
                                         VcsErrorKind::InvalidInput));
    return trimmed;
}

// The folder as the comparison sees it: canonical when the system can resolve it.
fs::path worktree_compared_form(const fs::path& path) {
    // The error_code overload keeps a folder that is gone or unreadable from throwing; such a path
    // is compared as spelled.
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

// The path's parts, without the empty ones a doubled or trailing separator leaves and without "."
// after the first part: "a//b/./c/" and "a/b/c" are one path.
std::vector<std::string> worktree_path_parts(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        const auto text = part.native();
        // A leading "." is kept, so "./a" and "a" stay different paths here.
        if (text.empty() || (text == "." && !parts.empty())) continue;
        parts.push_back(text);
    }
    return parts;
}

bool same_compared_form(const fs::path& a, const fs::path& b) {
    return worktree_path_parts(a) == worktree_path_parts(b);
}

// A host that sets no lookup owns no worktrees. A lookup that fails passes its error on, and the
// callers stop rather than treat the worktrees as free.
Result<std::vector<fs::path>> owned_worktree_folders(VcsState& state) {
    if (!state.host.owned_worktree_paths) return std::vector<fs::path>{};
    return state.host.owned_worktree_paths();
}

}  // namespace

nlohmann::ordered_json to_json(const WorktreeInfo& worktree) {
    nlohmann::ordered_json out;
    out["path"] = worktree.path;
    out["head"] = worktree.head ? nlohmann::ordered_json(*worktree.head) : nullptr;
    out["branch"] = worktree.branch ? nlohmann::ordered_json(*worktree.branch) : nullptr;
    out["main"] = worktree.main;
    out["locked"] = worktree.locked;
    out["prunable"] = worktree.prunable;
    out["owned"] = worktree.owned;
    return out;
}

std::vector<WorktreeInfo> read_worktree_listing(std::string_view porcelain) {
    std::vector<WorktreeInfo> listed;
    for (auto& record : git::parse_worktree_porcelain(app::to_valid_utf8(porcelain))) {
        auto branch = std::move(record.branch);
        // "refs/heads/topic/a" becomes "topic/a"; a ref outside refs/heads/ keeps its full name.
        if (branch && branch->size() >= kHeadsPrefix.size() && branch->starts_with(kHeadsPrefix))
            branch->erase(0, kHeadsPrefix.size());
        // `owned` keeps its default of false, since the listing says nothing of ownership;
        // mark_owned_worktrees fills it in later.
        listed.push_back({.path = std::move(record.path),
                          .head = std::move(record.head),
                          .branch = std::move(branch),
                          .main = record.main,
                          .locked = record.locked,
                          .prunable = record.prunable});
    }
    return listed;
}

bool same_worktree_path(const fs::path& a, const fs::path& b) {
    return same_compared_form(worktree_compared_form(a), worktree_compared_form(b));
}

void mark_owned_worktrees(std::vector<WorktreeInfo>& worktrees, const std::vector<fs::path>& owned) {
    if (owned.empty()) return;
    std::vector<fs::path> owned_forms;
    owned_forms.reserve(owned.size());
    // Resolved once here rather than in the inner loop, since a canonical form needs file system
    // access.
    for (const auto& folder : owned) owned_forms.push_back(worktree_compared_form(folder));
    for (auto& worktree : worktrees) {
        const auto form = worktree_compared_form(worktree.path);
        for (const auto& folder : owned_forms) {
            if (same_compared_form(form, folder)) {
                worktree.owned = true;
                break;
            }
        }
    }
}

Result<std::vector<WorktreeInfo>> list_worktrees(const RepoHandle& repo) {
    auto listed = run_git_strict(repo.root, {"worktree", "list", "--porcelain"});
    if (!listed) return std::unexpected(listed.error());
    return read_worktree_listing(listed->out);
}

Result<void> add_repository_worktree(const RepoHandle& repo, const fs::path& path, std::string_view commitish,
                                     const std::optional<std::string>& new_branch) {
    // git would take a relative path from the repository's folder and put the worktree inside the
    // user's checkout.
    const std::string shown = app::to_valid_utf8(path.string());
    // Must come before the path becomes a git argument: a C string would end at the NUL and name
    // another folder.
    if (path.native().find('\0') != std::string::npos) return std::unexpected(nul_in_path(path.native()));
    if (!path.is_absolute())
        return std::unexpected(vcs_error("the worktree folder must be an absolute path: '" + shown + "'",
                                         VcsErrorKind::InvalidInput));
    std::error_code ec;
    // The target need not exist yet, so weakly_canonical resolves the part that does and appends
    // the rest. A symlink that leads into the checkout is seen through this way.
    const fs::path target = fs::weakly_canonical(path, ec);
    const fs::path root = fs::weakly_canonical(repo.root, ec);
    // For root /w, the target /w/x gives "x" and /w itself gives ".", and both are refused. /w-x
    // gives "../w-x" and passes, though its text also starts with /w.
    auto relative = target.lexically_relative(root);
    if (!relative.empty() && *relative.begin() != "..")
        return std::unexpected(vcs_error("the worktree folder " + shown + " lies inside the checkout " +
                                             app::to_valid_utf8(repo.root.string()) +
                                             "; choose one outside it",
                                         VcsErrorKind::InvalidInput));
    auto revision = worktree_checked_arg(commitish, "revision", commitish);
    if (!revision) return std::unexpected(revision.error());
    std::vector<std::string> args{"worktree", "add"};
    if (new_branch) {
        // A blank branch name counts as none given. Any other goes through the same check as the
        // revision, so a leading '-' cannot reach git as an option.
        const std::string name(app::trim_unicode_space(*new_branch));
        if (!name.empty()) {
            auto checked = worktree_checked_arg(name, "branch name", name);
            if (!checked) return std::unexpected(checked.error());
            args.insert(args.end(), {"-b", *checked});
        }
    }
    // What follows `--` is positional: path first, then revision. git receives the path as the
    // caller spelled it, not the resolved form used for the check above.
    args.insert(args.end(), {"--", path.string(), *revision});
    auto added = run_git_strict(repo.root, args);
    if (!added) return std::unexpected(added.error());
    return {};
}

// Ownership is not looked at here; remove_worktree_in_window does that before it calls this, so a
// new caller has to make the check itself.
Result<void> remove_repository_worktree(const RepoHandle& repo, const fs::path& path, bool force) {
    std::vector<std::string> args{"worktree", "remove"};
    if (force) args.emplace_back("--force");
    args.insert(args.end(), {"--", path.string()});
    auto removed = run_git_strict(repo.root, args);
    if (!removed) return std::unexpected(removed.error());
    return {};
}

Result<std::vector<WorktreeInfo>> worktrees_of_window(VcsState& state, std::string_view window,
                                                      const std::optional<std::string>& repo) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    GitScope scope(state, window);
    auto listed = TRY(app_result(list_worktrees(*handle)));
    // The listing fails as a whole when the owned folders cannot be read, because an owned
    // worktree without its mark would look removable.
    mark_owned_worktrees(listed, TRY(owned_worktree_folders(state)));
    return listed;
}

Result<void> add_worktree_in_window(VcsState& state, std::string_view window,
                                    const std::optional<std::string>& repo, const fs::path& path,
                                    std::string_view commitish,
                                    const std::optional<std::string>& new_branch) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    return run_changing(state, window, *handle, std::nullopt,
                        [&] { return add_repository_worktree(*handle, path, commitish, new_branch); });
}

Result<void> remove_worktree_in_window(VcsState& state, std::string_view window,
                                       const std::optional<std::string>& repo, const fs::path& path,
                                       bool force) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    // git takes a relative path from the repository's folder; so does the check, or a relative
    // spelling of a thread's worktree would get past it.
    const fs::path target = path.is_absolute() ? path : handle->root / path;
    // Looked up anew for the removal, so a mark from an earlier listing is not relied on, and
    // `force` does not lift the refusal.
    for (const auto& folder : TRY(owned_worktree_folders(state)))
        if (same_worktree_path(target, folder))
            return std::unexpected(errors::vcs_worktree_in_use(app::to_valid_utf8(path.string())));
    // Passes on the absolute target, the same path the ownership check compared.
    return run_changing(state, window, *handle, std::nullopt,
                        [&] { return remove_repository_worktree(*handle, target, force); });
}

void vcs_worktrees(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    // The arguments are copied into the job, which may run after this function has returned; the
    // state is held by reference and must outlive it.
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo](app::CommandCall& c) {
        c.answer(worktrees_of_window(state, window, repo));
    });
}

void vcs_add_worktree(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    auto commitish = TRY_ARG(call, required<std::string>("commitish"));
    auto new_branch = TRY_ARG(call, optional<std::string>("newBranch"));
    on_blocking_pool(
        std::move(call), ctx,
        [&state = ctx.state, window, repo, path, commitish, new_branch](app::CommandCall& c) {
            c.answer(add_worktree_in_window(state, window, repo, fs::path(path), commitish, new_branch));
        });
}

void vcs_remove_worktree(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    auto force = TRY_ARG(call, required<bool>("force"));
    on_blocking_pool(std::move(call), ctx,
                     [&state = ctx.state, window, repo, path, force](app::CommandCall& c) {
                         c.answer(remove_worktree_in_window(state, window, repo, fs::path(path), force));
                     });
}

}  // namespace tarnwick::vcs
