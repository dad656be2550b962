/*
 * Works out which folders a thread works in and answers questions built on them. The path runs
 * from a record copy, through the developments read from disk, to thread_roots, which chooses
 * between the development's roots and the thread's own; the callers then turn roots into worktree
 * paths. Failures are treated in two ways: the path queries go on without developments that cannot
 * be read, while thread_session_folder hands that failure back.
 */
#include "threads/roots.h"

#include <algorithm>

#include "core/folders.h"
#include "core/try.h"
#include "git/paths.h"

namespace tarnwick::threads {
namespace {

// The developments of the maker's folder; none when they cannot be read.
std::vector<Development> developments_or_none() {
    // With an empty answer thread_roots finds no match and falls back to the thread's own roots,
    // so a read failure changes which folders count rather than failing the call.
    auto folder = app::developments_dir();
    if (!folder) return {};
    auto listing = list_developments(*folder);
    if (!listing) return {};
    return std::move(listing->developments);
}

std::vector<fs::path> worktrees_of(const std::vector<Root>& roots) {
    std::vector<fs::path> paths;
    for (const auto& root : roots) paths.emplace_back(root.worktree);
    return paths;
}

// The path's parts with '\' read as '/', empty and "." parts dropped.
std::vector<std::string> parts_of(const fs::path& path) {
    // Separators are unified first, so `\srv` and `/srv` read alike. The leading slash is kept as
    // a part of its own, which keeps `/srv/app` apart from the relative `srv/app`; `/srv//app/./x`
    // becomes `/`, `srv`, `app`, `x`.
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    std::vector<std::string> parts;
    if (text.starts_with('/')) parts.emplace_back("/");
    std::size_t at = 0;
    while (at <= text.size()) {
        auto end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        auto part = text.substr(at, end - at);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        at = end + 1;
    }
    return parts;
}

}  // namespace

std::vector<Root> thread_roots(const ThreadRecord& thread, const std::vector<Development>& developments) {
    if (thread.development_id) {
        auto match = std::find_if(developments.begin(), developments.end(),
                                  [&](const Development& d) { return d.id == *thread.development_id; });
        // A match settles it even when the development has no roots: the answer is then empty, not
        // the thread's own list.
        if (match != developments.end()) {
            std::vector<Root> roots;
            for (const auto& root : match->roots.value_or(std::vector<DevelopmentRoot>{}))
                roots.push_back({root.repo, root.worktree, root.role});
            return roots;
        }
    }
    return thread.roots;
}

Result<std::vector<fs::path>> thread_root_paths(const ThreadSource& threads, std::string_view thread_id) {
    auto thread = TRY(threads.get_thread(thread_id));
    auto developments = thread.development_id ? developments_or_none() : std::vector<Development>{};
    return worktrees_of(thread_roots(thread, developments));
}

std::vector<fs::path> thread_root_paths_or_empty(const ThreadSource& threads, std::string_view thread_id) {
    auto paths = thread_root_paths(threads, thread_id);
    return paths ? std::move(*paths) : std::vector<fs::path>{};
}

std::vector<std::string> threads_containing_path(const ThreadSource& threads, const fs::path& path) {
    auto all = threads.list_threads();
    if (!all) return {};
    std::vector<Development> developments;
    // The developments are read at most once for the whole list, and not at all when no thread
    // belongs to one.
    if (std::any_of(all->begin(), all->end(),
                    [](const ThreadRecord& t) { return t.development_id.has_value(); }))
        developments = developments_or_none();
    std::vector<std::string> ids;
    for (const auto& thread : *all)
        if (is_within_roots(worktrees_of(thread_roots(thread, developments)), path)) ids.push_back(thread.id);
    return ids;
}

Result<fs::path> thread_session_folder(const ThreadRecord& thread) {
    // The instruction file's folder wins over the roots; with no such file, or a path without a
    // parent folder, the roots decide.
    if (auto instructions = development_thread_instructions(thread)) {
        auto parent = git::parent_folder(*instructions);
        if (parent && !parent->empty()) return *parent;
    }
    std::vector<Development> developments;
    if (thread.development_id) {
        // A failed read is returned here. Counted as no developments, it would make thread_roots
        // pick the thread's own roots and could start the session in another folder.
        auto folder = TRY(app::developments_dir());
        developments = TRY(list_developments(folder)).developments;
    }
    auto roots = thread_roots(thread, developments);
    if (roots.empty()) return std::unexpected(errors::thread_not_found(thread.id + " (it has no roots)"));
    // Role goes before position: for an ordinary root followed by a governance root, the second is
    // taken. The call of front() relies on the empty check above.
    auto governance =
        std::find_if(roots.begin(), roots.end(), [](const Root& r) { return r.role == Role::governance; });
    return fs::path(governance != roots.end() ? governance->worktree : roots.front().worktree);
}

Result<fs::path> thread_session_folder_by_id(const ThreadSource& threads, std::string_view thread_id) {
    auto thread = threads.get_thread(thread_id);
    if (!thread) {
        if (thread.error().kind() == ErrorKind::thread_not_found)
            return std::unexpected(errors::console_no_thread("thread"));
        return std::unexpected(thread.error());
    }
    auto folder = thread_session_folder(*thread);
    // thread_session_folder answers threadNotFound only for a thread without roots.
    if (!folder && folder.error().kind() == ErrorKind::thread_not_found)
        return std::unexpected(errors::console_no_thread("folder"));
    return folder;
}

std::optional<fs::path> development_thread_instructions(const ThreadRecord& thread) {
    if (!thread.development_id) return std::nullopt;
    auto folder = app::developments_dir();
    if (!folder) return std::nullopt;
    auto development = read_development(*folder, *thread.development_id);
    if (!development || !development->threads) return std::nullopt;
    for (const auto& entry : *development->threads) {
        if (entry.id != thread.id) continue;
        // The first entry with the thread's id decides; one without instructions ends the search.
        if (!entry.instructions) return std::nullopt;
        return fs::path(*entry.instructions);
    }
    return std::nullopt;
}

std::optional<DevelopmentGovernanceRoot> development_governance_root(const fs::path& developments_folder,
                                                                     std::string_view development_id) {
    auto development = read_development(developments_folder, development_id);
    if (!development || !development->roots) return std::nullopt;
    for (const auto& root : *development->roots) {
        if (root.role != Role::governance) continue;
        return DevelopmentGovernanceRoot{root.worktree, root.branch, development->pieces,
                                         development->artifact};
    }
    return std::nullopt;
}

bool is_within_roots(const std::vector<fs::path>& folders, const fs::path& path) {
    auto parts = parts_of(path);
    // Parts are compared unresolved, so `/srv/app/../other` would otherwise count as lying in
    // `/srv/app`.
    if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return false;
    for (const auto& folder : folders) {
        auto root = parts_of(folder);
        // An empty folder would match every path, as equal over an empty range is true; a longer
        // one would make equal read past the end of `parts`. Whole parts are compared, so
        // `/srv/app` holds `/srv/app/x` but not `/srv/application`.
        if (root.empty() || root.size() > parts.size()) continue;
        if (std::equal(root.begin(), root.end(), parts.begin())) return true;
    }
    return false;
}

}  // namespace tarnwick::threads
