/*
 * Finds the git repositories of a folder, keeps a libgit2 handle on each, and answers questions
 * about them: which one a path belongs to, what HEAD points at, which remote a push goes to, which
 * files changed. open_repo_handle builds a handle, the two scan functions gather handles into a
 * RepoSet, and the lookups choose from that set. Code that reads through a handle takes a Reader,
 * which waits for its turn on the repository and picks up configuration changes. Status and single
 * config values come from running git itself.
 */
#include "vcs/roots.h"
#include "core/expected.h"

#include <git2.h>

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "core/error_log.h"
#include "core/path_text.h"
#include "core/store.h"
#include "core/utf8.h"
#include "encodings/encoding.h"
#include "git/containment.h"

namespace tarnwick::vcs {

// State behind a RepoHandle. `lock` guards the fields while a reader is being made; `use` is the
// turn a Reader takes, so that one at a time works on the libgit2 repository. Both `use` and
// `repo` are shared pointers, so a Reader keeps its own hold on them when the repository is
// reopened.
struct RepoHandle::Shared {
    std::mutex lock;
    std::shared_ptr<std::mutex> use = std::make_shared<std::mutex>();
    std::shared_ptr<git_repository> repo;
    // The files whose modification times decide a reopen. `stamps` holds the times by the same
    // index, with none for a file that is missing.
    std::array<fs::path, 3> config_files;
    std::array<std::optional<fs::file_time_type>, 3> stamps;
};

namespace {

void ensure_libgit2() {
    static const int once = git_libgit2_init();
    (void)once;
}

// libgit2 keeps the last error per thread and a later call may replace it, so this has to be read
// right after the failing call.
std::string last_git2_error() {
    const git_error* error = git_error_last();
    return error && error->message ? error->message : "unknown repository reader error";
}

AppError reader_failure() { return vcs_error(last_git2_error(), VcsErrorKind::Failed); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The components of a path text as path_components_eq compares them.
std::vector<std::string> components_of(std::string_view text) {
    std::vector<std::string> parts;
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
        // The drive letter is upper-cased, so "c:\x" and "C:/x" both become C:, / and x.
        parts.push_back({static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))), ':'});
        text.remove_prefix(2);
    }
    if (!text.empty() && is_separator(text.front())) parts.emplace_back("/");
    while (!text.empty()) {
        std::size_t end = 0;
        while (end < text.size() && !is_separator(text[end])) ++end;
        auto part = text.substr(0, end);
        // Drops what doubled or trailing separators leave, and "." except in first place:
        // "a//b/./c/" gives a, b, c, while "./a" keeps its dot. ".." is kept as a name and not
        // resolved.
        if (!part.empty() && (part != "." || parts.empty())) parts.emplace_back(part);
        text.remove_prefix(end < text.size() ? end + 1 : end);
    }
    return parts;
}

std::optional<fs::file_time_type> stamp_of(const fs::path& file) {
    std::error_code ec;
    auto time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return time;
}

// NO_SEARCH opens exactly this folder and does not climb to a parent. A failure returns null and
// leaves the reason to last_git2_error.
std::shared_ptr<git_repository> open_git_dir(const fs::path& git_dir) {
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, git_dir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
        return nullptr;
    return std::shared_ptr<git_repository>(raw, git_repository_free);
}

std::string text_of(const fs::path& path) { return app::to_valid_utf8(path.string()); }

std::string without_trailing_separators(std::string text) {
    while (text.size() > 1 && is_separator(text.back())) text.pop_back();
    return text;
}

bool ends_with_lock(const fs::path& name) {
    std::string text = name.string();
    return text.size() >= 5 && text.ends_with(".lock");
}

}  // namespace

// ---- path rules ----

bool path_components_eq(const fs::path& a, const fs::path& b) {
    if (a.native() == b.native()) return true;
    return components_of(a.native()) == components_of(b.native());
}

// Compares whole components, so /a/bc is not within /a/b although the text starts the same. A path
// is within itself, and an empty prefix holds every path. Symlinks and ".." are taken as written.
bool path_within(const fs::path& path, const fs::path& prefix) {
    auto p = components_of(path.native());
    auto q = components_of(prefix.native());
    return q.size() <= p.size() && std::equal(q.begin(), q.end(), p.begin());
}

// Works on the text alone, so it also serves paths that do not exist and leaves symlinks
// unresolved. It fails only when a relative path needs the current folder and that cannot be read.
Expected<fs::path, std::error_code> absolute_lexical(const fs::path& path) {
    fs::path base = path;
    if (!path.is_absolute()) {
        std::error_code ec;
        auto cwd = fs::current_path(ec);
        if (ec) return std::unexpected(ec);
        base = cwd / path;
    }
    fs::path result = "/";
    std::vector<fs::path> names;
    for (const auto& part : base.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the top ".." goes nowhere: "/a/../../b" gives "/b".
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(part);
    }
    for (const auto& name : names) result /= name;
    return result;
}

Expected<fs::path, std::error_code> canonical_plain(const fs::path& path) {
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    if (ec) return std::unexpected(ec);
    return canonical;
}

// Decides whether a change at this path below a git folder matters. "refs/heads/main" does;
// "index.lock" does not, nor does anything under the top-level objects folder.
// "refs/heads/objects" does, since only the first component is tested for that name. An empty
// remainder, the folder itself, does not.
bool relevant_git_change(const fs::path& remainder) {
    auto parts = components_of(remainder.native());
    std::erase(parts, ".");
    if (parts.empty()) return false;
    if (parts.front() == "objects") return false;
    return !ends_with_lock(parts.back());
}

// ---- repository handles ----

Reader RepoHandle::open_reader() const {
    Reader reader;
    {
        std::lock_guard guard(shared->lock);
        std::array<std::optional<fs::file_time_type>, 3> now;
        for (std::size_t i = 0; i < now.size(); ++i) now[i] = stamp_of(shared->config_files[i]);
        // A config file that changed, appeared or vanished opens the repository anew. A Reader
        // still on the old one keeps it alive through its own pointer.
        if (now != shared->stamps) {
            if (auto reopened = open_git_dir(git_dir)) {
                shared->repo = std::move(reopened);
                shared->stamps = now;
            } else {
                // The old repository stays in use, and since the stamps are left as they were, the
                // next reader tries again.
                app::log_error("[vcs] reopening repository failed: " + last_git2_error());
            }
        }
        reader.use_ = shared->use;
        reader.repo_ = shared->repo;
    }
    // Taken after shared->lock is released, so waiting for another reader does not hold up threads
    // at that lock. The mutex is not recursive: a thread must let its Reader go before it opens
    // another on the same repository.
    reader.turn_ = std::unique_lock(*reader.use_);
    return reader;
}

std::vector<fs::path> RepoHandle::git_folders() const {
    // The two differ in a linked worktree, whose own git folder lies apart from the shared one.
    if (path_components_eq(git_dir, common_dir)) return {git_dir};
    return {git_dir, common_dir};
}

// Finds the repository that holds the folder, or a file's folder, by climbing through the parents.
// Success with null means that there is none or only one without a work tree; an error means that
// the search or the opening failed.
Result<Repo> open_repo_handle(const fs::path& given) {
    ensure_libgit2();
    fs::path folder = given;
    std::error_code ec;
    if (fs::is_regular_file(folder, ec)) folder = folder.parent_path();
    git_buf found = GIT_BUF_INIT;
    int rc = git_repository_discover(&found, folder.c_str(), 0, nullptr);
    if (rc == GIT_ENOTFOUND) return nullptr;
    if (rc != 0) return std::unexpected(reader_failure());
    std::string git_dir_text(found.ptr, found.size);
    git_buf_dispose(&found);
    auto repo = open_git_dir(git_dir_text);
    if (!repo) {
        std::string message = last_git2_error();
        // The library's message names the configuration key it refuses; the replacement names the
        // folder and the cause.
        if (message.find("objectformat") != std::string::npos)
            message = folder.string() + " uses SHA-256 object names, which the repository reader cannot read";
        return std::unexpected(vcs_error(message, VcsErrorKind::Failed));
    }
    if (git_repository_is_bare(repo.get()) || !git_repository_workdir(repo.get())) return nullptr;
    auto handle = std::make_shared<RepoHandle>();
    auto normal = [&](const char* text) -> Result<fs::path> {
        auto made = absolute_lexical(without_trailing_separators(text));
        if (!made) return std::unexpected(from_system_error(made.error()));
        return *made;
    };
    auto root = normal(git_repository_workdir(repo.get()));
    auto git_dir = normal(git_repository_path(repo.get()));
    auto common = normal(git_repository_commondir(repo.get()));
    if (!root || !git_dir || !common)
        return std::unexpected(vcs_error("the current folder cannot be read", VcsErrorKind::Io));
    handle->root = *root;
    handle->git_dir = *git_dir;
    handle->common_dir = *common;
    handle->shared = std::make_shared<RepoHandle::Shared>();
    // Settings of a single worktree have a file of their own in its git folder. In the main
    // worktree the last two entries name the same file.
    handle->shared->config_files = {handle->common_dir / "config", handle->git_dir / "config.worktree",
                                    handle->common_dir / "config.worktree"};
    // The baseline for open_reader; without it the first reader would see a difference and reopen
    // the repository at once.
    for (std::size_t i = 0; i < 3; ++i) handle->shared->stamps[i] = stamp_of(handle->shared->config_files[i]);
    handle->shared->repo = std::move(repo);
    return handle;
}

// Opens the repository where folder_holding_git finds one and passes its work tree, git folder and
// common folder to git_folders_outside. None when there is no repository, when it cannot be opened
// or when it has no work tree.
std::optional<std::string> repo_writes_outside(const fs::path& folder) {
    ensure_libgit2();
    auto at = git::folder_holding_git(folder);
    if (!at) return std::nullopt;
    git_repository* raw = nullptr;
    // One that cannot be opened is refused by the command's own git.
    if (git_repository_open_ext(&raw, at->c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0)
        return std::nullopt;
    const std::unique_ptr<git_repository, decltype(&git_repository_free)> repo(raw, git_repository_free);
    const char* work_tree = git_repository_workdir(raw);
    if (!work_tree) return std::nullopt;
    return git::git_folders_outside(*at, without_trailing_separators(work_tree),
                                    without_trailing_separators(git_repository_path(raw)),
                                    without_trailing_separators(git_repository_commondir(raw)));
}

// Appends one segment at a time and drops empty ones. So "/a" lands at root/a, where joining an
// absolute path directly would replace the root, and "sub/" gives the same path as "sub".
fs::path repo_join(const RepoHandle& repo, std::string_view relative) {
    fs::path joined = repo.root;
    while (!relative.empty()) {
        auto end = relative.find('/');
        auto segment = relative.substr(0, end);
        if (!segment.empty()) joined /= std::string(segment);
        if (end == std::string_view::npos) break;
        relative.remove_prefix(end + 1);
    }
    return joined;
}

// The read has two layers of result: a fault becomes an error with its cause, and an empty
// optional becomes the system's no-such-file error.
Result<std::string> read_work_tree_file(const RepoHandle& repo, std::string_view relative) {
    const fs::path file = repo_join(repo, relative);
    auto bytes = app::read_rooted_file(repo.root, file, encodings::kOpenLimitBytes);
    if (!bytes)
        return std::unexpected(
            vcs_error(app::to_valid_utf8(file.string()) + ": " + app::file_fault_cause(bytes.error(), file),
                      VcsErrorKind::Io));
    if (!*bytes)
        return std::unexpected(from_system_error(std::make_error_code(std::errc::no_such_file_or_directory)));
    return std::move(**bytes);
}

AppError nul_in_path(std::string_view path) {
    std::string shown(path.substr(0, path.find('\0')));
    return vcs_error(
        "the path '" + app::to_valid_utf8(shown) + "\\0...' holds a NUL character, which no file name can",
        VcsErrorKind::InvalidInput);
}

// Turns a path into the '/'-separated form git uses, relative to the root and free of "." and
// "..". The root itself gives an empty string. An absolute path is matched in three steps: against
// the root as spelled, against the canonical root, and through its nearest existing parent. A
// relative path is taken from the root, not from the current folder.
Result<std::string> repo_relative(const RepoHandle& repo, const fs::path& path) {
    // The system would read the path only up to the NUL and act on another file.
    if (path.native().find('\0') != std::string::npos) return std::unexpected(nul_in_path(path.native()));
    auto outside = [&] {
        return std::unexpected(
            vcs_error(path.string() + " is outside the repository", VcsErrorKind::InvalidInput));
    };
    // An empty rest means that the path is the base itself; none means that it lies elsewhere.
    auto rest_under = [](const fs::path& p, const fs::path& base) -> std::optional<fs::path> {
        if (!path_within(p, base)) return std::nullopt;
        auto all = components_of(p.native());
        auto skip = components_of(base.native()).size();
        fs::path rest;
        for (std::size_t i = skip; i < all.size(); ++i) rest /= all[i];
        return rest;
    };
    fs::path taken;
    if (path.is_absolute()) {
        if (auto rest = rest_under(path, repo.root)) {
            taken = *rest;
        } else {
            auto canonical_root = canonical_plain(repo.root);
            if (!canonical_root) return outside();
            if (auto rest2 = rest_under(path, *canonical_root)) {
                taken = *rest2;
            } else {
                // The path may not exist, as with a deleted file, so its parents are tried until
                // one can be resolved. With /link leading to the root /w, /link/new/a.txt gives up
                // a.txt, then new, resolves /link to /w, and ends as new/a.txt.
                fs::path current = path;
                std::vector<fs::path> removed;
                for (;;) {
                    if (auto canonical = canonical_plain(current)) {
                        auto rest3 = rest_under(*canonical, *canonical_root);
                        if (!rest3) return outside();
                        taken = *rest3;
                        for (auto it = removed.rbegin(); it != removed.rend(); ++it) taken /= *it;
                        break;
                    }
                    fs::path name = current.filename();
                    fs::path parent = current.parent_path();
                    // At the top there is no name left to take off; without this test the loop
                    // would not end.
                    if (name.empty() || parent.empty() || parent == current) return outside();
                    removed.push_back(name);
                    current = parent;
                }
            }
        }
    } else {
        taken = path;
    }
    std::vector<std::string> kept;
    std::string_view text = taken.native();
    if (!text.empty() && (is_separator(text.front()) || (text.size() >= 2 && text[1] == ':' &&
                                                         std::isalpha(static_cast<unsigned char>(text[0])))))
        return std::unexpected(vcs_error("invalid path " + path.string(), VcsErrorKind::InvalidInput));
    for (const auto& part : taken) {
        std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // A ".." with nothing left to remove climbs out of the root: "a/../b" gives "b",
            // "a/../../b" is refused.
            if (kept.empty()) return outside();
            kept.pop_back();
            continue;
        }
        kept.push_back(name);
    }
    std::string joined;
    for (const auto& k : kept) joined += (joined.empty() ? "" : "/") + k;
    return joined;
}

Result<std::vector<std::string>> repo_relative_all(const RepoHandle& repo,
                                                   const std::vector<fs::path>& paths) {
    std::vector<std::string> all;
    for (const auto& path : paths) {
        auto relative = repo_relative(repo, path);
        if (!relative) return std::unexpected(relative.error());
        // The root comes back as an empty text, which git does not accept as a pathspec; "." names
        // the same folder when git runs in the root.
        all.push_back(relative->empty() ? "." : *relative);
    }
    return all;
}

// A new repository's HEAD names a branch that has no commit yet. libgit2 reports that as not
// found, which is an answer here and not a failure.
Result<bool> head_is_born(const RepoHandle& repo) {
    auto reader = repo.open_reader();
    git_oid oid;
    int rc = git_reference_name_to_id(&oid, reader.get(), "HEAD");
    if (rc == 0) return true;
    if (rc == GIT_ENOTFOUND || rc == GIT_EUNBORNBRANCH) return false;
    return std::unexpected(reader_failure());
}

// Branch and commit are filled independently: a new repository has a branch but no commit, a
// detached HEAD a commit but no branch.
Result<HeadInfo> head_info(const RepoHandle& repo) {
    auto reader = repo.open_reader();
    HeadInfo info;
    git_reference* head = nullptr;
    if (git_reference_lookup(&head, reader.get(), "HEAD") != 0) return std::unexpected(reader_failure());
    if (git_reference_type(head) == GIT_REFERENCE_SYMBOLIC) {
        std::string_view target = git_reference_symbolic_target(head);
        // 11 is the length of "refs/heads/": "refs/heads/fix/a" gives "fix/a". Another target
        // keeps its full name.
        if (target.starts_with("refs/heads/")) target.remove_prefix(11);
        info.branch = app::to_valid_utf8(target);
    }
    git_reference_free(head);
    git_oid oid;
    if (git_reference_name_to_id(&oid, reader.get(), "HEAD") == 0) {
        char hex[GIT_OID_HEXSZ + 1] = {};
        git_oid_tostr(hex, sizeof hex, &oid);
        info.commit = hex;
    }
    return info;
}

// If the references cannot be listed at all, the result is empty rather than an error.
std::vector<std::string> short_ref_names(const Reader& reader) {
    std::vector<std::string> names;
    git_reference_iterator* refs = nullptr;
    if (git_reference_iterator_new(&refs, reader.get()) != 0) return names;
    for (;;) {
        git_reference* ref = nullptr;
        const int rc = git_reference_next(&ref, refs);
        if (rc == GIT_ITEROVER) break;
        if (rc != 0) continue;  // unreadable: skipped
        if (const char* shorthand = git_reference_shorthand(ref))
            names.push_back(app::to_valid_utf8(shorthand));
        git_reference_free(ref);
    }
    git_reference_iterator_free(refs);
    return names;
}

// Takes one step of the walk. An empty optional is its regular end and an error is a failed read,
// so a caller loops until it meets either. The walk stays the caller's to free.
Result<std::optional<WalkCommitInfo>> walk_commit_info(const Reader& reader, git_revwalk* walk) {
    git_oid oid;
    const int rc = git_revwalk_next(&oid, walk);
    if (rc == GIT_ITEROVER) return std::optional<WalkCommitInfo>{};
    if (rc != 0) return std::unexpected(reader_failure());
    git_commit* commit = nullptr;
    if (git_commit_lookup(&commit, reader.get(), &oid) != 0) return std::unexpected(reader_failure());
    const auto hex = [](const git_oid* id) {
        char text[GIT_OID_HEXSZ + 1] = {};
        git_oid_tostr(text, sizeof text, id);
        return std::string(text);
    };
    WalkCommitInfo info{
        .time = static_cast<std::int64_t>(git_commit_time(commit)), .id = hex(&oid), .parents = {}};
    for (unsigned k = 0, n = git_commit_parentcount(commit); k < n; ++k)
        if (const git_oid* parent = git_commit_parent_id(commit, k)) info.parents.push_back(hex(parent));
    git_commit_free(commit);
    return std::optional<WalkCommitInfo>(std::move(info));
}

std::optional<std::string> operation_in_git_dir(const fs::path& git_dir) {
    auto file = [&](const char* name) { return fs::is_regular_file(git_dir / name); };
    auto folder = [&](const char* name) { return fs::is_directory(git_dir / name); };
    // git's own markers, in the order that decides when several are present.
    if (file("rebase-apply/applying")) return "am";
    if (file("rebase-apply/rebasing")) return "rebase";
    // `git am` and rebase share this folder. The marker files above tell them apart; with neither
    // present it counts as am.
    if (folder("rebase-apply")) return "am";
    // Ahead of CHERRY_PICK_HEAD, because a rebase that stops on a commit can leave that file as
    // well.
    if (file("rebase-merge/interactive") || folder("rebase-merge")) return "rebase";
    if (file("CHERRY_PICK_HEAD")) return "cherry-pick";
    if (file("MERGE_HEAD")) return "merge";
    if (file("BISECT_LOG")) return "bisect";
    if (file("REVERT_HEAD")) return "revert";
    return std::nullopt;
}

Result<std::optional<std::string>> repo_operation_name(const RepoHandle& repo) {
    // Uses git_dir, not common_dir, because a linked worktree has its own operation under way.
    return operation_in_git_dir(repo.git_dir);
}

std::optional<std::string> config_value(const fs::path& folder, std::string_view key) {
    if (key.starts_with('-')) return std::nullopt;
    auto output = run_git(folder, {"config", "--get", std::string(key)});
    // git exits with an error for an unset key, so unset, unreadable and blank values all come
    // back as none.
    if (!output || !output->success()) return std::nullopt;
    std::string value(app::trim_unicode_space(stdout_text(*output)));
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::pair<std::string, std::string>> branch_upstream(const RepoHandle& repo,
                                                                   std::string_view branch) {
    auto remote = config_value(repo.root, "branch." + std::string(branch) + ".remote");
    auto merge = config_value(repo.root, "branch." + std::string(branch) + ".merge");
    // A remote of "." means that the upstream is a branch of this same repository, so there is no
    // remote to name.
    if (!remote || !merge || *remote == ".") return std::nullopt;
    std::string name = *merge;
    if (name.starts_with("refs/heads/")) name.erase(0, 11);
    return std::pair{*remote, name};
}

// Picks the remote in git's order for a push: the branch's pushRemote, remote.pushDefault, the
// branch's remote. Failing these it takes origin, then the first name in sorted order. With a
// detached HEAD none of the keys is read, not even remote.pushDefault.
Result<std::string> branch_remote(const RepoHandle& repo) {
    auto info = head_info(repo);
    if (!info) return std::unexpected(info.error());
    // head_info has let go of its own reader by now; opening this one before that call would lock
    // the same mutex twice.
    auto reader = repo.open_reader();
    git_config* config = nullptr;
    if (git_repository_config_snapshot(&config, reader.get()) != 0) return std::unexpected(reader_failure());
    auto get = [&](const std::string& key) -> std::optional<std::string> {
        const char* value = nullptr;
        if (git_config_get_string(&value, config, key.c_str()) != 0 || !value) return std::nullopt;
        // The text belongs to the snapshot, so it is copied before git_config_free.
        return std::string(value);
    };
    std::optional<std::string> answer;
    if (info->branch) {
        for (const auto& key : {"branch." + *info->branch + ".pushRemote", std::string("remote.pushDefault"),
                                "branch." + *info->branch + ".remote"})
            if (!answer) answer = get(key);
    }
    git_config_free(config);
    if (answer) return *answer;
    git_strarray remotes{};
    if (git_remote_list(&remotes, reader.get()) != 0) return std::unexpected(reader_failure());
    std::vector<std::string> names(remotes.strings, remotes.strings + remotes.count);
    git_strarray_dispose(&remotes);
    if (std::ranges::find(names, "origin") != names.end()) return std::string("origin");
    if (names.empty()) return std::unexpected(vcs_error("no remote configured", VcsErrorKind::InvalidInput));
    std::ranges::sort(names);
    return names.front();
}

// ---- repositories of a window ----

void order_repo_set(RepoSet& set, const fs::path& scanned) {
    // Sorting by components keeps a repository next to those nested in it: /w, /w/sub, /w-x. A
    // plain text sort would put /w-x between the first two.
    std::ranges::stable_sort(set.repos, [](const Repo& a, const Repo& b) {
        return components_of(a->root.native()) < components_of(b->root.native());
    });
    set.current.reset();
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < set.repos.size(); ++i) {
        if (!path_within(scanned, set.repos[i]->root)) continue;
        auto length = set.repos[i]->root.native().size();
        // Of the roots that contain the scanned folder, the longest is the innermost one.
        if (!set.current || length >= best_length) {
            set.current = i;
            best_length = length;
        }
    }
    if (!set.current && !set.repos.empty()) set.current = 0;
}

// Collects the repository that holds the folder and those below it. The order of the walk does not
// matter, because order_repo_set sorts at the end. Below the top, a folder that cannot be read or
// a repository that cannot be opened is passed over without an error.
Result<RepoSet> scan_folder_repos(const fs::path& folder) {
    RepoSet set;
    auto top = open_repo_handle(folder);
    if (!top) return std::unexpected(top.error());
    if (*top) set.repos.push_back(*top);
    static constexpr std::string_view skipped[] = {"out",    "dist",   "venv",        "build",
                                                   "target", "vendor", "__pycache__", "node_modules"};
    std::vector<std::pair<fs::path, int>> stack{{folder, 0}};
    while (!stack.empty()) {
        auto [current, depth] = stack.back();
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(current, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code kind_ec;
            // symlink_status does not follow links, so a linked folder is not entered and a link
            // back to a parent cannot trap the walk.
            auto status = it->symlink_status(kind_ec);
            if (kind_ec || !fs::is_directory(status)) continue;
            std::string name = it->path().filename().string();
            if (name.starts_with('.') || std::ranges::find(skipped, name) != std::end(skipped)) continue;
            const fs::path& child = it->path();
            std::error_code exists_ec;
            if (fs::exists(fs::symlink_status(child / ".git", exists_ec))) {
                auto found = open_repo_handle(child);
                // With an unusable .git, discovery can climb to the repository above, so the root
                // found must be the child itself.
                if (found && *found && path_components_eq((*found)->root, child) &&
                    std::ranges::none_of(set.repos,
                                         [&](const Repo& r) { return path_components_eq(r->root, child); }))
                    set.repos.push_back(*found);
            }
            // The scanned folder has depth 0. Folders at depth 3 are still opened and their
            // children tested, so a repository is found at most four levels down. A repository's
            // own subfolders are walked too, for nested ones.
            if (depth + 1 < 4) stack.emplace_back(child, depth + 1);
        }
    }
    order_repo_set(set, folder);
    return set;
}

// Keeps a listed folder only when it is itself the root of a repository; a subfolder of one and a
// plain folder are left out. The list's order is kept, and the first repository kept becomes
// current. Unlike in the folder scan, one root that fails to open fails the whole call.
Result<RepoSet> scan_listed_repos(const std::vector<fs::path>& roots) {
    RepoSet set;
    for (const auto& root : roots) {
        auto found = open_repo_handle(root);
        if (!found) return std::unexpected(found.error());
        if (!*found) continue;
        bool same = path_components_eq((*found)->root, root);
        if (!same) {
            auto a = canonical_plain((*found)->root), b = canonical_plain(root);
            same = a && b && *a == *b;
        }
        if (!same) continue;
        if (std::ranges::any_of(set.repos,
                                [&](const Repo& r) { return path_components_eq(r->root, (*found)->root); }))
            continue;
        set.repos.push_back(*found);
    }
    if (!set.repos.empty()) set.current = 0;
    return set;
}

// Tries the spelling first, which needs no file access, and resolves symlinks only if that finds
// nothing. The path has to be a root; a folder inside a repository gives null.
Repo repo_by_root(const RepoSet& set, const fs::path& path) {
    for (const auto& repo : set.repos)
        if (path_components_eq(repo->root, path)) return repo;
    auto canonical = canonical_plain(path);
    if (!canonical) return nullptr;
    for (const auto& repo : set.repos) {
        auto root = canonical_plain(repo->root);
        if (root && *root == *canonical) return repo;
    }
    return nullptr;
}

Repo repo_containing(const RepoSet& set, const fs::path& path) {
    // `proper` asks for a root strictly above the path; `canonical` compares with resolved roots.
    // Of several matches the longest root, the innermost repository, wins.
    auto deepest = [&](const fs::path& p, bool proper, bool canonical) -> Repo {
        Repo best;
        std::size_t best_length = 0;
        for (const auto& repo : set.repos) {
            fs::path root = repo->root;
            if (canonical)
                if (auto c = canonical_plain(root)) root = *c;
            if (!path_within(p, root)) continue;
            if (proper && path_components_eq(p, root)) continue;
            if (!best || root.native().size() >= best_length) {
                best = repo;
                best_length = root.native().size();
            }
        }
        return best;
    };
    // A nested repository's own root goes to the repository around it: with /w and /w/sub, the
    // path /w/sub gives /w, and /w/sub/a gives /w/sub. The second pass serves a root with nothing
    // around it.
    if (auto r = deepest(path, true, false)) return r;
    if (auto r = deepest(path, false, false)) return r;
    auto canonical = canonical_plain(path);
    if (!canonical) return nullptr;
    if (auto r = deepest(*canonical, true, true)) return r;
    return deepest(*canonical, false, true);
}

// Without a named repository the window's current one is used. A named one must be in the set, and
// there is no fallback to the current one.
Result<Repo> resolve_window_repo(const RepoSet& set, const std::optional<std::string>& repo) {
    if (repo) {
        // The root as the answers gave it (core/path_text).
        fs::path wanted = app::path_from_text(*repo);
        if (auto normal = absolute_lexical(wanted)) wanted = *normal;
        if (auto found = repo_by_root(set, wanted)) return found;
        return std::unexpected(errors::vcs_not_in_scope(*repo));
    }
    if (auto current = set.current_repo()) return current;
    return std::unexpected(errors::git_error("this window has no working repository"));
}

Result<Repo> resolve_path_repo(const RepoSet& set, std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::unexpected(nul_in_path(path));
    fs::path given{std::string(path)};
    // A relative path is refused. Normalising first keeps ".." from misleading the lookup:
    // /w/a/../../x becomes /x and no longer counts as inside /w.
    if (given.is_absolute())
        if (auto normal = absolute_lexical(given))
            if (auto found = repo_containing(set, *normal)) return found;
    return std::unexpected(errors::vcs_not_in_scope(std::string(path)));
}

// Groups appear in the order of their first path, and paths keep their order within a group. A
// path in no repository is left out without an error.
std::vector<std::pair<Repo, std::vector<std::string>>> group_paths_by_repo(
    const RepoSet& set, const std::vector<std::string>& paths) {
    std::vector<std::pair<Repo, std::vector<std::string>>> groups;
    for (const auto& path : paths) {
        Repo repo = repo_containing(set, fs::path(path));
        if (!repo) continue;
        auto it = std::ranges::find_if(groups, [&](const auto& g) { return g.first == repo; });
        if (it == groups.end())
            groups.push_back({repo, {path}});
        else
            it->second.push_back(path);
    }
    return groups;
}

// ---- status ----

namespace {

// The position is the enumerator's value: file_status_name indexes by it and
// parse_file_status_read casts back, so the order must follow FileStatusKind.
constexpr std::string_view kStatusNames[] = {"added",     "modified", "deleted",   "renamed",
                                             "untracked", "ignored",  "conflicted"};

// Reads the index column. A copy counts as added and a change of type as modified; the '.' of an
// unchanged side gives none.
std::optional<FileStatusKind> staged_kind(char x) {
    switch (x) {
        case 'A':
        case 'C':
            return FileStatusKind::added;
        case 'M':
        case 'T':
            return FileStatusKind::modified;
        case 'D':
            return FileStatusKind::deleted;
        case 'R':
            return FileStatusKind::renamed;
        default:
            return std::nullopt;
    }
}

// Reads the work tree column, where 'A' stands for a file added with `git add -N`.
std::optional<FileStatusKind> unstaged_kind(char y) {
    switch (y) {
        case 'A':
            return FileStatusKind::added;
        case 'M':
        case 'T':
            return FileStatusKind::modified;
        case 'D':
            return FileStatusKind::deleted;
        default:
            return std::nullopt;
    }
}

// The text after the n-th space.
std::string_view after_fields(std::string_view record, int n) {
    // The rest is returned whole, so a path with spaces survives. Too few spaces give an empty
    // text.
    for (int i = 0; i < n; ++i) {
        auto space = record.find(' ');
        if (space == std::string_view::npos) return {};
        record.remove_prefix(space + 1);
    }
    return record;
}

}  // namespace

std::string_view file_status_name(FileStatusKind kind) { return kStatusNames[static_cast<int>(kind)]; }

static Expected<FileStatusKind, std::string> parse_file_status_read(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kStatusNames); ++i)
        if (kStatusNames[i] == text) return static_cast<FileStatusKind>(i);
    std::string list;
    for (auto name : kStatusNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return std::unexpected("unknown file status '" + std::string(text) + "', expected one of " + list);
}

Result<FileStatusKind> parse_file_status(std::string_view text) {
    return record_result(parse_file_status_read(text));
}

nlohmann::ordered_json to_json(const StatusEntry& entry) {
    nlohmann::ordered_json out;
    auto kind = [](const std::optional<FileStatusKind>& k) -> nlohmann::ordered_json {
        if (!k) return nullptr;
        return std::string(file_status_name(*k));
    };
    out["path"] = app::path_to_text(entry.path);
    out["relPath"] = app::path_to_text(entry.rel_path);
    out["staged"] = kind(entry.staged);
    out["unstaged"] = kind(entry.unstaged);
    out["renamedFrom"] = entry.renamed_from ? nlohmann::ordered_json(app::path_to_text(*entry.renamed_from))
                                            : nlohmann::ordered_json(nullptr);
    return out;
}

// Reads the NUL-separated records of `git status --porcelain=v2 -z` and merges them by path, since
// one path can have two: a file removed from the index but kept on disk comes as a staged deletion
// and again as untracked. The map also puts the entries in path order.
std::vector<StatusEntry> parse_status_v2(const RepoHandle& repo, std::string_view output) {
    struct Fields {
        std::optional<FileStatusKind> staged, unstaged;
        std::optional<std::string> renamed_from;
    };
    std::map<std::string, Fields> changes;
    std::unordered_set<std::string> conflicts;
    auto next = [&]() -> std::optional<std::string_view> {
        if (output.empty()) return std::nullopt;
        auto end = output.find('\0');
        auto record = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
        return record;
    };
    while (auto record = next()) {
        // Reading the path from the third byte throws on a record shorter than this.
        if (record->size() < 2) continue;
        char type = record->front();
        if (type == '?') {
            changes[std::string(record->substr(2))].unstaged = FileStatusKind::untracked;
            continue;
        }
        if (type != '1' && type != '2' && type != 'u') continue;
        if (record->size() < 4) continue;
        char x = (*record)[2], y = (*record)[3];
        // The number of fields before the path: 8 for an ordinary change, 9 for a rename or copy,
        // which adds a score, and 10 for a conflict, which lists three stages.
        int skip = type == '1' ? 8 : type == '2' ? 9 : 10;
        std::string path(after_fields(*record, skip));
        if (type == '2') {
            // The old path is a record of its own and must be taken even when unused, or the loop
            // would read it as the next change.
            auto original = next();
            auto& entry = changes[path];
            entry.staged = staged_kind(x);
            if (x == 'R' && original) entry.renamed_from = std::string(*original);
            if (auto k = unstaged_kind(y)) entry.unstaged = k;
            continue;
        }
        auto& entry = changes[path];
        if (type == 'u') {
            entry.unstaged = FileStatusKind::conflicted;
            conflicts.insert(path);
            continue;
        }
        // Set only when the letter has a kind, so that a '.' does not wipe what another record set
        // for the path.
        if (auto k = staged_kind(x)) entry.staged = k;
        if (auto k = unstaged_kind(y)) entry.unstaged = k;
    }
    std::vector<StatusEntry> entries;
    for (auto& [rel, fields] : changes) {
        if (!fields.staged && !fields.unstaged) continue;
        StatusEntry entry{repo_join(repo, rel).string(), rel, fields.staged, fields.unstaged,
                          fields.renamed_from};
        // A conflict overrides what other records said of the path, in whatever order they came.
        if (conflicts.contains(rel)) {
            entry.staged.reset();
            entry.renamed_from.reset();
            entry.unstaged = FileStatusKind::conflicted;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<std::vector<StatusEntry>> repo_status(const RepoHandle& repo) {
    // No optional locks: a status never takes the index lock from a change running beside it.
    std::vector<std::string> args{"status", "--porcelain=v2", "-z"};
    auto output = run_git_strict_env(repo.root, args, std::nullopt, {{"GIT_OPTIONAL_LOCKS", "0"}});
    if (!output) return std::unexpected(output.error());
    return parse_status_v2(repo, output->out);
}

// One failing repository does not hide the others: it is logged and listed in `failed`. The call
// fails, with the first error, only when none succeeded. An empty set gives an empty status.
Result<WindowStatus> window_status(const RepoSet& set) {
    WindowStatus status;
    std::optional<AppError> first_failure;
    bool any_succeeded = false;
    for (const auto& repo : set.repos) {
        std::vector<Repo> nested;
        for (const auto& other : set.repos)
            if (!path_components_eq(other->root, repo->root) && path_within(other->root, repo->root))
                nested.push_back(other);
        auto entries = repo_status(*repo);
        if (!entries) {
            app::log_error("[vcs] git status of " + text_of(repo->root) + ": " +
                           failure_text(entries.error()));
            if (!first_failure) first_failure = entries.error();
            status.failed.push_back({text_of(repo->root), failure_text(entries.error())});
            continue;
        }
        any_succeeded = true;
        for (auto& entry : *entries) {
            // Git reports a nested repository as one untracked folder, "sub/", in the outer
            // status. That folder entry is dropped when the nested repository is in the set, which
            // then reports its own files.
            if (entry.unstaged == FileStatusKind::untracked &&
                std::ranges::any_of(nested,
                                    [&](const Repo& n) { return path_components_eq(entry.path, n->root); }))
                continue;
            status.entries.push_back(std::move(entry));
        }
    }
    if (first_failure && !any_succeeded) return std::unexpected(*first_failure);
    return status;
}

nlohmann::ordered_json to_json(const WindowStatus& status) {
    nlohmann::ordered_json out;
    out["entries"] = nlohmann::ordered_json::array();
    for (const auto& entry : status.entries) out["entries"].push_back(to_json(entry));
    out["failed"] = nlohmann::ordered_json::array();
    for (const auto& failure : status.failed) {
        nlohmann::ordered_json item;
        item["root"] = failure.root;
        item["message"] = failure.message;
        out["failed"].push_back(std::move(item));
    }
    return out;
}

}  // namespace tarnwick::vcs
