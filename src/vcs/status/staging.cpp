/*
 * Stages, unstages and discards whole files by running git on repository-relative paths, with
 * libgit2 used to read the index and HEAD. The three commands meet in one handler, which passes
 * the work to a blocking task; there the paths are grouped by repository and each group goes
 * through run_changing. Discarding is the long route: it refuses linked folders, settles
 * conflicted paths, rereads the index, then sorts the selection into tracked paths to restore and
 * untracked ones to remove. Git commands that take paths share one helper that guards against
 * empty lists and pathspec wildcards.
 */
#include "vcs/status/staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <git2.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

#include "core/path_text.h"
#include "core/try.h"
#include "core/utf8.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

// libgit2 keeps the last error per thread and a later failing call can replace it, so this has to
// be called straight after the failure.
AppError staging_reader_error() {
    const git_error* last = git_error_last();
    return vcs_error(
        last && last->message ? app::to_valid_utf8(last->message) : "the repository could not be read",
        VcsErrorKind::Failed);
}

// `entry` is `selected` or lies below it ("." selects everything).
bool staging_selects(std::string_view selected, std::string_view entry) {
    while (!selected.empty() && selected.back() == '/') selected.remove_suffix(1);
    if (selected.empty() || selected == ".") return true;
    if (entry == selected) return true;
    // The slash test keeps sibling names apart: "src" selects "src/a.cpp", but in "srcs/a.cpp" the
    // character at index 3 is 's', so that entry is not selected.
    return entry.size() > selected.size() && entry.starts_with(selected) && entry[selected.size()] == '/';
}

struct StagingIndex {
    std::vector<std::string> all;       // every entry's path, each once, in index order
    std::vector<std::string> unmerged;  // paths with a conflict stage, each once
};

Result<StagingIndex> staging_index_paths(const RepoHandle& repo) {
    auto reader = repo.open_reader();
    git_index* raw = nullptr;
    if (git_repository_index(&raw, reader.get()) != 0) return std::unexpected(staging_reader_error());
    std::unique_ptr<git_index, decltype(&git_index_free)> index(raw, git_index_free);
    // The forced read takes the index from disk, which matters because git commands run between
    // two calls change that file.
    if (git_index_read(index.get(), true) != 0) return std::unexpected(staging_reader_error());
    StagingIndex paths;
    std::size_t count = git_index_entrycount(index.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_index_entry* entry = git_index_get_byindex(index.get(), i);
        if (!entry || !entry->path) continue;
        std::string path = entry->path;
        // Entries are sorted by path and then by stage, so a conflicted path's stages 1, 2 and 3
        // stand side by side. Comparing with the last path kept is enough to list it once.
        if (paths.all.empty() || paths.all.back() != path) paths.all.push_back(path);
        if (GIT_INDEX_ENTRY_STAGE(entry) > 0 && (paths.unmerged.empty() || paths.unmerged.back() != path))
            paths.unmerged.push_back(path);
    }
    return paths;
}

// Whether HEAD's tree has the path; HEAD must name a commit.
Result<bool> staging_head_has_path(const RepoHandle& repo, const std::string& relative) {
    auto reader = repo.open_reader();
    git_object* tree = nullptr;
    // Peeling to the tree guarantees the object's type for the cast below. On an unborn HEAD this
    // is an error and not false, so callers check head_is_born first.
    if (git_revparse_single(&tree, reader.get(), "HEAD^{tree}") != 0)
        return std::unexpected(staging_reader_error());
    std::unique_ptr<git_object, decltype(&git_object_free)> owned(tree, git_object_free);
    git_tree_entry* entry = nullptr;
    int rc = git_tree_entry_bypath(&entry, reinterpret_cast<git_tree*>(tree), relative.c_str());
    if (rc == GIT_ENOTFOUND) return false;
    if (rc != 0) return std::unexpected(staging_reader_error());
    git_tree_entry_free(entry);
    return true;
}

// Deletes the working file when it is still there as a file or a symbolic link.
Result<void> staging_delete_leftover(const RepoHandle& repo, const std::string& relative) {
    fs::path path = repo_join(repo, relative);
    struct stat info {};
    // lstat looks at a link itself, so a link is removed and its target left alone. A folder at
    // this path stays.
    if (::lstat(path.c_str(), &info) != 0) return {};
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return {};
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(from_system_error(std::error_code(errno, std::generic_category())));
    return {};
}

// A symbolic link among the folders between the root and the path would lead a deletion out of
// the repository.
Result<void> staging_refuse_linked_folders(const RepoHandle& repo, const std::string& relative) {
    fs::path folder = repo.root;
    std::string_view rest = relative;
    for (;;) {
        auto slash = rest.find('/');
        // The last name is left unchecked, since a link that was itself selected may be discarded.
        // For "a/b/c.txt" the loop examines "a" and "a/b" and stops at "c.txt".
        if (slash == std::string_view::npos) return {};
        std::string_view part = rest.substr(0, slash);
        rest.remove_prefix(slash + 1);
        if (part.empty() || part == ".") continue;
        folder /= std::string(part);
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return std::unexpected(vcs_error("Refusing symlink path: " + app::to_valid_utf8(folder.string()),
                                             VcsErrorKind::InvalidInput));
    }
}

Result<std::vector<std::string>> staging_relative_paths(const RepoHandle& repo,
                                                        const std::vector<std::string>& paths) {
    std::vector<fs::path> given(paths.begin(), paths.end());
    return repo_relative_all(repo, given);
}

}  // namespace

Result<void> run_with_paths(const RepoHandle& repo, const std::vector<std::string>& subcommand,
                            const std::vector<std::string>& relative, const EnvPairs& env) {
    // An empty list must not reach git: `clean -f -d` with no paths would clear untracked files
    // from the whole repository.
    if (relative.empty()) return {};
    // Literal pathspecs make a file named "*.txt" stand for itself and not for other text files,
    // and the "--" below keeps a name starting with a dash from being read as an option.
    std::vector<std::string> args{"--literal-pathspecs"};
    args.insert(args.end(), subcommand.begin(), subcommand.end());
    args.push_back("--");
    args.insert(args.end(), relative.begin(), relative.end());
    auto ran = run_git_strict_env(repo.root, args, std::nullopt, env);
    if (!ran) return std::unexpected(ran.error());
    return {};
}

Result<void> stage_paths(const RepoHandle& repo, const std::vector<std::string>& paths, const EnvPairs& env) {
    auto relative = staging_relative_paths(repo, paths);
    if (!relative) return std::unexpected(relative.error());
    return run_with_paths(repo, {"add", "-A"}, *relative, env);
}

Result<void> unstage_paths(const RepoHandle& repo, const std::vector<std::string>& paths,
                           const EnvPairs& env) {
    auto relative = staging_relative_paths(repo, paths);
    if (!relative) return std::unexpected(relative.error());
    auto born = head_is_born(repo);
    if (!born) return std::unexpected(born.error());
    if (*born) return run_with_paths(repo, {"restore", "--staged"}, *relative, env);
    // Before the first commit there is no HEAD to restore from, so unstaging means dropping the
    // index entries. --cached leaves the working files in place, and -r lets a folder be named.
    return run_with_paths(repo, {"rm", "--cached", "-r", "-q", "--ignore-unmatch"}, *relative, env);
}

Result<void> discard_paths(const RepoHandle& repo, const std::vector<std::string>& paths) {
    auto relative = staging_relative_paths(repo, paths);
    if (!relative) return std::unexpected(relative.error());
    // The whole selection is checked before the first change, so a refusal on the last path leaves
    // the others as they were.
    for (const auto& rel : *relative)
        if (auto refused = staging_refuse_linked_folders(repo, rel); !refused) return refused;

    // Conflicted paths: back to HEAD's version, or out of the index and the work tree when HEAD has
    // none.
    auto index = staging_index_paths(repo);
    // Conflicts must be settled before the general restore further down, because git will not
    // restore an unmerged path from the index.
    if (!index) return std::unexpected(index.error());
    std::vector<std::string> restore_from_head, remove;
    for (const auto& conflicted : index->unmerged) {
        bool selected =
            std::ranges::any_of(*relative, [&](const auto& rel) { return staging_selects(rel, conflicted); });
        if (!selected) continue;
        auto born = head_is_born(repo);
        if (!born) return std::unexpected(born.error());
        bool in_head = false;
        if (*born) {
            auto has = staging_head_has_path(repo, conflicted);
            if (!has) return std::unexpected(has.error());
            in_head = *has;
        }
        (in_head ? restore_from_head : remove).push_back(conflicted);
    }
    if (auto ran =
            run_with_paths(repo, {"restore", "--source=HEAD", "--staged", "--worktree"}, restore_from_head);
        !ran)
        return ran;
    // --cached takes these paths out of the index alone, so their working files are deleted
    // separately afterwards.
    if (auto ran = run_with_paths(repo, {"rm", "--cached", "-f", "-q", "--ignore-unmatch"}, remove); !ran)
        return ran;
    for (const auto& rel : remove)
        if (auto deleted = staging_delete_leftover(repo, rel); !deleted) return deleted;

    // Every selected path: tracked ones back to the index's version, untracked ones removed.
    index = staging_index_paths(repo);
    // Read again because the steps above may have changed it: a selected conflicted path now has
    // one ordinary entry or none, and the sorting below depends on which.
    if (!index) return std::unexpected(index.error());
    std::vector<std::string> tracked, untracked;
    for (const auto& rel : *relative) {
        if (std::ranges::find(index->all, rel) != index->all.end()) {
            tracked.push_back(rel);
            continue;
        }
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(repo_join(repo, rel), ec))) {
            untracked.push_back(rel);
            // A folder can hold both kinds, so it may join both lists. It counts as tracked just
            // when the index has something below it, because git restore fails on a path that
            // matches nothing.
            if (std::ranges::any_of(index->all, [&](const auto& entry) {
                    return entry != rel && staging_selects(rel, entry);
                }))
                tracked.push_back(rel);
            continue;
        }
        // A name that is nowhere (neither a file, nor in the index, nor in HEAD) was not discarded.
        if (std::ranges::find(remove, rel) == remove.end() &&
            fs::symlink_status(repo_join(repo, rel), ec).type() == fs::file_type::not_found) {
            // A folder that is gone with files the index has: they come back.
            if (std::ranges::any_of(index->all,
                                    [&](const auto& entry) { return staging_selects(rel, entry); })) {
                tracked.push_back(rel);
                continue;
            }
            auto born = head_is_born(repo);
            if (!born) return std::unexpected(born.error());
            bool in_head = false;
            if (*born) {
                auto has = staging_head_has_path(repo, rel);
                if (!has) return std::unexpected(has.error());
                in_head = *has;
            }
            if (!in_head)
                return std::unexpected(
                    vcs_error("'" + app::path_for_message(rel) + "' did not match any file",
                              VcsErrorKind::InvalidInput));
            // HEAD has the file but the index and the disk do not: its deletion is staged, the
            // work tree already agrees with the index, and nothing is left to do.
            continue;
        }
        untracked.push_back(rel);
    }
    // Restoring runs before clean deletes anything, so when git fails here the files still waiting
    // for clean are untouched.
    if (auto ran = run_with_paths(repo, {"restore", "--worktree"}, tracked); !ran) return ran;
    if (untracked.empty()) return {};
    if (auto ran = run_with_paths(repo, {"clean", "-f", "-d", "-q"}, untracked); !ran) return ran;
    // Ignored files, which clean leaves, go too when the user selected them.
    for (const auto& rel : untracked)
        if (auto deleted = staging_delete_leftover(repo, rel); !deleted) return deleted;
    return {};
}

Result<void> change_whole_files(VcsState& state, std::string_view window,
                                const std::vector<std::string>& paths, WholeFileChange change) {
    auto set = TRY(state.window_repositories(window));
    // Each repository gets one run, in order of first appearance: a1, b1, a2 from repositories A
    // and B become A with a1 and a2, then B with b1. The paths are resolved before any change;
    // later, a failing group ends the loop and leaves the earlier ones changed.
    std::vector<std::pair<Repo, std::vector<std::string>>> groups;
    for (const auto& path : paths) {
        auto repo = TRY(resolve_path_repo(set, path));
        auto it = std::ranges::find_if(groups, [&](const auto& group) { return group.first == repo; });
        if (it == groups.end())
            groups.push_back({repo, {path}});
        else
            it->second.push_back(path);
    }
    for (const auto& [repo, group] : groups) {
        if (change == WholeFileChange::stage) {
            TRY_VOID(
                run_changing(state, window, *repo, std::nullopt, [&] { return stage_paths(*repo, group); }));
        } else if (change == WholeFileChange::unstage) {
            TRY_VOID(run_changing(state, window, *repo, std::nullopt,
                                  [&] { return unstage_paths(*repo, group); }));
        } else {
            // The capture is limited to the selection before its cap, so a discarded file always
            // has its copy; a path that cannot be made relative fails inside the work.
            std::vector<std::string> scope;
            for (const auto& path : group)
                if (auto rel = repo_relative(*repo, path)) scope.push_back(rel->empty() ? "." : *rel);
            // Refused before the envelope, so a refusal leaves no history entry either.
            TRY_VOID(vcs_repo_busy(repo->root));
            // discard_paths makes the same check again when it runs, as the folders may change in
            // between.
            for (const auto& rel : scope) {
                if (auto refused = staging_refuse_linked_folders(*repo, rel); !refused)
                    return std::unexpected(refused.error());
            }
            TRY_VOID(run_changing(
                state, window, *repo, std::string("Rollback"), [&] { return discard_paths(*repo, group); },
                scope));
        }
    }
    return {};
}

namespace {

void staging_command(app::CommandCall call, Context& ctx, WholeFileChange change) {
    auto window = TRY_ARG(call, window());
    auto paths = app::paths_from_text(TRY_ARG(call, required<std::vector<std::string>>("paths")));
    // `call` is moved in after the arguments were taken from it, and is answered from the task;
    // `state` is held by reference and must outlive that task.
    ctx.runtime.spawn_blocking([call = std::move(call), &state = ctx.state, window, paths, change]() mutable {
        call.answer(change_whole_files(state, window, paths, change));
    });
}

}  // namespace

void vcs_stage(app::CommandCall call, Context& ctx) {
    staging_command(std::move(call), ctx, WholeFileChange::stage);
}
void vcs_unstage(app::CommandCall call, Context& ctx) {
    staging_command(std::move(call), ctx, WholeFileChange::unstage);
}
void vcs_discard(app::CommandCall call, Context& ctx) {
    staging_command(std::move(call), ctx, WholeFileChange::discard);
}

}  // namespace tarnwick::vcs
