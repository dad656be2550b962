/*
 * Keeps, per window, the git repositories it works on and a running watch of their git folders.
 * scan_scope finds the repositories from a thread's roots or the project folder, scopes_ caches
 * them, and rewatch swaps the entry in watches_. Each map has its own mutex, and no function here
 * holds both. Scans run before scopes_lock_ is taken, so a slow one does not hold up other
 * windows.
 */
#include "vcs/state.h"

#include <algorithm>

#include "core/error_log.h"
#include "core/path_text.h"
#include "core/try.h"
#include "core/utf8.h"

namespace tarnwick::vcs {
namespace {

Result<RepoSet> scan_project(const std::optional<fs::path>& project) {
    if (!project) return RepoSet{};
    return scan_folder_repos(*project);
}

// Two absent folders count as the same, so a window without a project keeps its cached set.
bool same_optional_path(const std::optional<fs::path>& a, const std::optional<fs::path>& b) {
    if (!a || !b) return !a && !b;
    return path_components_eq(*a, *b);
}

}  // namespace

// The flag is spent even when the host has no askpass server or its start fails, since the
// callable returns normally. The host must therefore be filled in before the first call, and a
// failed start is not tried again.
void VcsState::bind_once() {
    std::call_once(bound_, [this] {
        if (!host.start_askpass_server) return;
        auto provider = host.start_askpass_server();
        if (!provider) {
            app::log_error("[vcs] git credentials will not be asked: " + provider.error().message());
            return;
        }
        set_askpass_provider(std::move(*provider));
    });
}

Result<RepoSet> VcsState::scan_scope(const std::optional<std::string>& thread_id,
                                     const std::optional<fs::path>& project) {
    std::optional<std::vector<fs::path>> roots;
    if (thread_id && host.roots_of_thread) {
        auto listed = host.roots_of_thread(*thread_id);
        if (!listed) return std::unexpected(listed.error());
        // No list and an empty list differ: without a list the project folder is scanned, while an
        // empty list is scanned as it is.
        roots = std::move(*listed);
    }
    Result<RepoSet> scanned = roots ? scan_listed_repos(*roots) : scan_project(project);
    if (!scanned) return std::unexpected(errors::git_error(failure_text(scanned.error())));
    return std::move(*scanned);
}

Result<RepoSet> VcsState::window_repositories(std::string_view window) {
    std::optional<fs::path> project =
        host.window_project_root ? host.window_project_root(window) : std::nullopt;
    std::optional<std::string> thread_scope;
    {
        std::lock_guard guard(scopes_lock_);
        if (auto it = scopes_.find(window); it != scopes_.end()) {
            const auto& scope = it->second;
            // A thread's set holds until set_window_scope replaces it, whichever project is open.
            // A project's set holds only for the folder it was scanned from: scanned for /a and
            // now open on /b, the window gets a new scan.
            if (scope.thread_scope || same_optional_path(scope.scanned_root, project))
                return scope.repositories;
            thread_scope = scope.thread_scope;
        }
    }
    auto set = scan_scope(thread_scope, project);
    if (!set) return set;
    std::lock_guard guard(scopes_lock_);
    scopes_.insert_or_assign(std::string(window), WindowScope{thread_scope, project, *set});
    return set;
}

// Scans even when the window already has this scope, so a repeated call refreshes the
// repositories. A failed scan leaves the earlier entry in place.
Result<RepoSet> VcsState::set_window_scope(std::string_view window,
                                           const std::optional<std::string>& thread_id) {
    std::optional<fs::path> project =
        host.window_project_root ? host.window_project_root(window) : std::nullopt;
    auto set = scan_scope(thread_id, project);
    if (!set) return set;
    std::lock_guard guard(scopes_lock_);
    scopes_.insert_or_assign(std::string(window), WindowScope{thread_id, project, *set});
    return set;
}

Result<fs::path> VcsState::window_project_root(std::string_view window) {
    auto project = host.window_project_root ? host.window_project_root(window) : std::nullopt;
    if (!project) return std::unexpected(errors::git_error("this window has no project"));
    return *project;
}

Result<fs::path> VcsState::window_project_dir(std::string_view window) {
    return TRY(window_project_root(window)) / ".tarnwick";
}

void VcsState::rewatch(std::string_view window, const RepoSet& set) {
    std::vector<std::pair<fs::path, fs::path>> pairs;
    for (const auto& repo : set.repos)
        for (const auto& folder : repo->git_folders()) pairs.emplace_back(repo->root, folder);
    std::lock_guard guard(watches_lock_);
    // The old watch goes first, so an empty set or a failed start leaves no entry for has_watch to
    // find.
    watches_.erase(std::string(window));
    if (set.repos.empty()) return;
    auto watch = watch_window_repos(pairs, std::string(window), host);
    if (!watch) {
        app::log_error("[vcs] the repositories of " + std::string(window) +
                       " could not be watched: " + watch.error().message());
        return;
    }
    watches_.insert_or_assign(std::string(window), std::move(*watch));
}

bool VcsState::has_watch(std::string_view window) {
    std::lock_guard guard(watches_lock_);
    return watches_.contains(window);
}

Result<std::unique_ptr<WindowWatch>> watch_window_repos(
    const std::vector<std::pair<fs::path, fs::path>>& given, std::string window, const VcsHost& host) {
    auto pairs = given;
    // These folders are matched against the paths of watch batches, so each takes its canonical
    // form where there is one. Roots keep their given spelling.
    for (auto& [root, folder] : pairs)
        if (auto canonical = canonical_plain(folder)) folder = *canonical;
    auto watch = std::make_unique<WindowWatch>();
    // One handler per git folder; each batch names the folder's repositories that changed.
    auto emit = host.emit_vcs_changed;
    auto weighed = host.vcs_changes_weighed;
    auto lock = watch->lock;
    std::vector<fs::path> started;
    for (const auto& [unused_root, folder] : pairs) {
        // Linked worktrees can share a git folder; it gets one watcher, and the handler finds the
        // sharers in `pairs`.
        if (std::ranges::find(started, folder) != started.end()) continue;
        started.push_back(folder);
        auto handler = [pairs, folder, window, emit, weighed, lock](const platform::WatchBatch& batch) {
            std::vector<std::string> roots;
            for (const auto& path : batch.paths) {
                // With /a and /b both paired with /a/.git, one relevant change there names both
                // roots, each once per batch.
                for (const auto& [root, git_folder] : pairs) {
                    if (!path_within(path, git_folder)) continue;
                    if (!relevant_git_change(path.lexically_relative(git_folder))) continue;
                    std::string text = app::path_to_text(root.native());
                    if (std::ranges::find(roots, text) == roots.end()) roots.push_back(text);
                }
            }
            // All handlers of this watch share the mutex, so announcements of two batches do not
            // mix. Holding it by shared pointer keeps it alive as long as a handler exists.
            std::lock_guard guard(*lock);
            for (const auto& root : roots)
                if (emit) emit(window, root);
            if (weighed) weighed(window, batch.paths);
        };
        platform::WatchScope scope{true, [](const fs::path& relative) {
                                       auto first = relative.begin();
                                       // Only the first component counts: objects/ab is left out,
                                       // refs/objects is not. An empty path has none, hence the
                                       // end check.
                                       return first != relative.end() && *first == "objects";
                                   }};
        auto watcher =
            platform::FolderWatcher::start(folder, handler, {std::chrono::milliseconds(100)}, scope);
        if (!watcher) {
            std::string message = watcher.error().message();
            if (message.starts_with("could not start the coalescer"))
                message = "could not start the watcher: " + message;
            // Returning drops the watchers already started, so a window has all its folders
            // watched or none.
            return std::unexpected(errors::git_error(message));
        }
        watch->watchers.push_back(std::move(*watcher));
    }
    return watch;
}

std::optional<std::string> VcsState::window_thread_scope(std::string_view window) {
    std::lock_guard guard(scopes_lock_);
    auto it = scopes_.find(window);
    return it == scopes_.end() ? std::nullopt : it->second.thread_scope;
}

std::optional<std::string> VcsState::writes_outside(std::string_view window, const RepoHandle& repo) {
    // Filled only for a project scope. With /w/app scanned, a repository at /w or /w/app/lib goes
    // straight to the last check, while for one at /other the folder /w/app is checked first.
    std::optional<fs::path> scanned;
    {
        std::lock_guard guard(scopes_lock_);
        if (auto it = scopes_.find(window); it != scopes_.end() && !it->second.thread_scope)
            scanned = it->second.scanned_root;
    }
    // The project folder's own repository lies at the folder or above it; one whose work tree is
    // elsewhere was reached through the folder's `.git` file or core.worktree.
    if (scanned && !path_within(repo.root, *scanned) && !path_within(*scanned, repo.root))
        if (auto outside = repo_writes_outside(*scanned)) return outside;
    return repo_writes_outside(repo.root);
}

}  // namespace tarnwick::vcs
