#include "git/worktree.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/atomic_write.h"
#include "core/error_log.h"
#include "core/ignore_match.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "git/containment.h"
#include "git/paths.h"
#include "git/queries.h"
#include "git/text.h"

namespace tarnwick::git {
namespace {

// The entry itself (a link is not followed) can be examined.
bool exists_no_follow(const fs::path& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

}  // namespace

// The newest run folder of the engine in a worktree: the greatest-named folder under .drovik/runs
// holding a state.json, else .drovik/run when that is a folder.
std::optional<fs::path> latest_run_dir(const fs::path& worktree) {
    const fs::path drovik = worktree / ".drovik";
    std::optional<fs::path> latest;
    std::error_code ec;
    for (fs::directory_iterator it(drovik / "runs", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code file_ec;
        if (!fs::is_regular_file(it->path() / "state.json", file_ec)) continue;
        if (!latest || latest->filename().string() < it->path().filename().string()) latest = it->path();
    }
    if (latest) return latest;
    if (fs::is_directory(drovik / "run", ec)) return drovik / "run";
    return std::nullopt;
}

namespace {

// Gives the owner back what the engine took away from files it protected, so the tree can be
// removed: read, write and search on folders, read and write on files. Links are left alone and
// not entered. Answers the failures as "<path>: <cause>".
std::vector<std::string> lift_denials(const fs::path& worktree) {
    std::vector<std::string> errors;
    std::vector<fs::path> walk{to_verbatim_path(worktree)};
    while (!walk.empty()) {
        fs::path entry = std::move(walk.back());
        walk.pop_back();
        std::error_code ec;
        auto status = fs::symlink_status(entry, ec);
        if (ec) {
            errors.push_back(entry.string() + ": " + ec.message());
            continue;
        }
        if (fs::is_symlink(status)) continue;
        const bool folder = fs::is_directory(status);
        const auto wanted = folder ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(entry, wanted, fs::perm_options::add | fs::perm_options::nofollow, ec);
        if (ec) errors.push_back(entry.string() + ": " + ec.message());
        if (!folder) continue;
        fs::directory_iterator it(entry, ec);
        if (ec) {
            errors.push_back(entry.string() + ": " + ec.message());
            continue;
        }
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            walk.push_back(it->path());
        }
    }
    return errors;
}

// The leftover for one folder that the removal tried to take away.
void report_folder(std::vector<Leftover>& leftovers, const fs::path& folder,
                   const std::optional<std::string>& failure, const fs::path& git_repo) {
    if (exists_no_follow(folder)) {
        std::string text = folder.string();
        if (failure) text += " (" + *failure + ")";
        leftovers.push_back({LeftoverKind::on_disk, std::move(text)});
    } else if (const auto registered = worktree_registered(git_repo, folder);
               registered == OptionalBool::yes) {
        leftovers.push_back(
            {LeftoverKind::in_git, folder.string() + " (ya no está en disco, pero git sigue registrándolo)"});
    } else if (registered == OptionalBool::unknown && exists_no_follow(git_repo)) {
        // A registration git cannot rule out may still be there; a repository that is gone holds none.
        leftovers.push_back(
            {LeftoverKind::in_git, folder.string() + " (git could not tell whether it still registers it)"});
    }
}

fs::path git_repository_of(const WorktreeOwnership& ownership, const fs::path& repo) {
    return ownership.kind == WorktreeOwnership::Kind::registered ? ownership.main_worktree : repo;
}

// Whether the text holds the line exactly (a last line without its line feed counts).
bool has_line(std::string_view text, std::string_view line) {
    while (!text.empty()) {
        auto end = text.find('\n');
        if (text.substr(0, end) == line) return true;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

// A path relative to a repository's top, as an exclude pattern naming that folder alone: anchored
// with '/', git's wildcard characters escaped. None when a line could not hold it.
std::optional<std::string> anchored_folder_pattern(std::string_view relative) {
    if (relative.empty() || relative.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    std::string pattern = "/";
    for (char c : relative) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
        pattern += c;
    }
    if (!pattern.ends_with('/')) pattern += '/';
    return pattern;
}

// Holds an advisory lock on a folder while it lives, so that other processes of ours that write
// there wait; nothing when the folder cannot be opened.
class FolderFileLock {
public:
    explicit FolderFileLock(const fs::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd_.get() >= 0 && ::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    platform::UniqueFd fd_;
};

// The file as the file system resolves it (links followed); a file not there yet is its resolved
// folder and its name.
fs::path resolved_file_key(const fs::path& file) {
    std::error_code ec;
    fs::path key = fs::canonical(file, ec);
    if (!ec) return key;
    key = fs::canonical(file.parent_path(), ec);
    if (ec) return fs::absolute(file, ec).lexically_normal();
    return key / file.filename();
}

// The lock key of the repository's common git folder, where git keeps every worktree's entry.
fs::path common_dir_key(fs::path common) {
    std::error_code ec;
    fs::path key = fs::canonical(common, ec);
    if (ec) key = fs::absolute(common, ec).lexically_normal();
    return key;
}

}  // namespace

Result<void> add_worktree(const fs::path& repo, const fs::path& worktree, std::string_view branch,
                          const std::optional<std::string>& base) {
    const std::string what = "creating a worktree for '" + std::string(branch) + "' in " + repo.string();
    if (looks_like_option(branch) || (base && looks_like_option(*base)))
        return std::unexpected(errors::git_error(
            what + ": a branch or start point that starts with '-' could be read as an option"));
    // A `.git` file or core.worktree leading elsewhere would get the branch and the registration
    // there, in a repository nobody chose.
    TRY_VOID(refuse_writes_outside(repo, what));
    std::vector<std::string> args{"worktree", "add", "-b", std::string(branch)};
    if (base) args.push_back("--no-track");
    args.push_back("--");
    args.push_back(worktree.string());
    if (base) args.push_back(*base);
    // Two `git worktree add` at once in one repository can each read the other's half-written entry
    // under .git/worktrees and fail: one at a time per repository, in this process and across ours.
    auto common = TRY(run_git_args(repo, {"rev-parse", "--git-common-dir"}, what));
    fs::path key = fs::path(std::string(app::trim_unicode_space(common)));
    if (key.is_relative()) key = repo / key;
    key = common_dir_key(key);
    {
        auto lock = repo_lock(key / "worktrees");
        std::lock_guard held(*lock);
        FolderFileLock across_processes(key);
        TRY(run_git_args(repo, args, what));
    }
    if (auto excluded = exclude_own_folders(worktree); !excluded)
        app::log_error("[git] our own directories were not excluded in " + worktree.string() + ": " +
                       excluded.error().message());
    if (auto excluded = exclude_worktrees_folder(worktree); !excluded)
        app::log_error("[git] the worktrees folder above " + worktree.string() +
                       " was not excluded: " + excluded.error().message());
    return {};
}

Result<void> exclude_own_folders(const fs::path& worktree) {
    for (auto pattern : own_folder_patterns) {
        bool ignored = TRY(is_git_ignored(worktree, pattern));
        if (!ignored) TRY_VOID(ensure_git_excluded(worktree, pattern));
    }
    return {};
}

Result<void> ensure_git_excluded(const fs::path& folder, std::string_view pattern) {
    if (pattern.empty() || pattern.find_first_of("\r\n") != std::string_view::npos)
        return std::unexpected(errors::git_error("an exclude pattern is one line of text"));
    TRY_VOID(refuse_writes_outside(folder, "excluding " + std::string(pattern)));
    auto answer =
        TRY(run_git_args(folder, {"rev-parse", "--git-path", "info/exclude"}, "locating the exclude file"));
    fs::path file(std::string(app::trim_unicode_space(answer)));
    if (file.empty())
        return std::unexpected(errors::git_error("locating the exclude file: git gave no path"));
    if (file.is_relative()) file = folder / file;

    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(errors::git_error("preparing " + file.string() + ": " + ec.message()));

    // The file is the repository's own, shared by every worktree and by the user's checkout, and may
    // be reached through other paths or a link: one writer at a time per resolved file, in this
    // process and across our processes (a lock on its folder, as the file itself is replaced whole).
    const fs::path resolved = resolved_file_key(file);
    auto lock = repo_lock(resolved);
    std::lock_guard held(*lock);
    FolderFileLock across_processes(resolved.parent_path());

    // Read as an ignore file is (a device, a FIFO or a huge file there cannot hold or flood us);
    // writing without the old lines would lose them, so a refused read refuses the write.
    auto existing = app::read_plain_file(file, app::IgnoreMatcher::kIgnoreFileBytes);
    if (!existing)
        return std::unexpected(errors::git_error("reading " + file.string() + ": " +
                                                 app::file_fault_cause(existing.error(), file)));
    std::string text = existing->value_or(std::string());
    if (has_line(text, pattern)) return {};
    // A file that ends without a line feed keeps ending without one.
    if (text.empty() || text.ends_with('\n')) {
        text += pattern;
        text += '\n';
    } else {
        text += '\n';
        text += pattern;
    }
    if (auto written = app::write_file_atomic(file, text, false); !written)
        return std::unexpected(
            errors::git_error("writing " + file.string() + ": " + written.error().message));
    return {};
}

Result<void> exclude_worktrees_folder(const fs::path& worktree) {
    auto parent = parent_folder(worktree);
    auto slots = parent ? parent_folder(*parent) : std::nullopt;
    if (!slots || folder_name(*slots) != std::optional<std::string>(std::string(worktrees_folder_name)))
        return {};
    auto inside =
        run_git_capture(*slots, {"rev-parse", "--is-inside-work-tree", "--show-toplevel", "--show-prefix"},
                        "asking which repository holds " + slots->string());
    if (!inside) return std::unexpected(inside.error());
    if (!inside->success) return {};  // in no repository
    std::vector<std::string> lines;
    std::string_view text = inside->text;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    if (lines.size() != 3 || lines[0] != "true") return {};
    const fs::path top(lines[1]);
    std::error_code ec;
    // A path git printed in a form this parsing cannot take back is left alone.
    if (!fs::equivalent(top / lines[2], *slots, ec)) return {};
    auto pattern = anchored_folder_pattern(lines[2]);
    if (!pattern) return {};
    if (TRY(is_git_ignored(top, lines[2]))) return {};
    return ensure_git_excluded(top, *pattern);
}

Result<CreatedRoot> create_root_worktree(const PreparedRoot& root) {
    std::optional<std::string> start;
    if (root.start) start = resolve_branch_ref(root.repo, *root.start);
    TRY_VOID(add_worktree(root.repo, root.worktree, root.branch, start));
    if (!root.governed) {
        auto ignored = is_git_ignored(root.worktree, work_reports_pattern);
        Result<void> excluded;
        if (!ignored)
            excluded = std::unexpected(ignored.error());
        else if (!*ignored)
            excluded = ensure_git_excluded(root.worktree, work_reports_pattern);
        if (!excluded)
            app::log_error("[git] the delivery reports were not excluded in " + root.worktree.string() +
                           ": " + excluded.error().message());
    }
    return CreatedRoot{root.repo, root.worktree, root.branch, root.repository, root.governed};
}

std::vector<PorcelainWorktree> parse_worktree_porcelain(std::string_view text) {
    std::vector<PorcelainWorktree> records;
    std::optional<PorcelainWorktree> record;
    bool bare = false;
    auto finish = [&] {
        if (record) {
            if (bare) record->head.reset();
            records.push_back(std::move(*record));
        }
        record.reset();
        bare = false;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
        if (line.empty()) {
            finish();
            continue;
        }
        const std::size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (key == "worktree") {
            record = PorcelainWorktree{.path = std::string(value), .main = records.empty()};
        } else if (key == "bare") {
            bare = true;
        } else if (!record) {
            continue;
        } else if (key == "HEAD") {
            record->head = std::string(value);
        } else if (key == "branch") {
            record->branch = std::string(value);
        } else if (key == "locked") {
            record->locked = true;
        } else if (key == "prunable") {
            record->prunable = true;
        }
    }
    finish();
    return records;
}

std::optional<std::vector<ListedWorktree>> list_worktrees(const fs::path& folder) {
    // The paths as git's bytes: a folder name that is not UTF-8 must name the same folder again.
    auto run = run_git_process(git_command_args(folder, {"worktree", "list", "--porcelain"}));
    if (!run || run->status.as_code() != 0) return std::nullopt;
    std::vector<ListedWorktree> listed;
    for (auto& record : parse_worktree_porcelain(run->out)) {
        std::optional<std::string> branch;
        if (record.branch) branch = std::string(app::trim_unicode_space(*record.branch));
        listed.push_back(
            {fs::path(std::string(app::trim_unicode_space(record.path))), std::move(branch), record.locked});
    }
    return listed;
}

std::optional<std::vector<fs::path>> list_worktree_paths(const fs::path& folder) {
    auto listed = list_worktrees(folder);
    if (!listed) return std::nullopt;
    std::vector<fs::path> paths;
    for (auto& worktree : *listed) paths.push_back(std::move(worktree.path));
    return paths;
}

Result<void> unlock_worktree(const fs::path& repo, const fs::path& worktree) {
    TRY(run_git_args(repo, {"worktree", "unlock", "--", worktree.string()},
                     "unlocking " + worktree.string()));
    return {};
}

WorktreeListing is_listed_worktree(const fs::path& folder) {
    auto paths = list_worktree_paths(folder);
    if (!paths) return {WorktreeListing::Kind::unknown, {}};
    for (std::size_t i = 1; i < paths->size(); ++i)
        if (same_path_text((*paths)[i], folder)) return {WorktreeListing::Kind::listed, paths->front()};
    return {WorktreeListing::Kind::not_listed, {}};
}

OptionalBool worktree_registered(const fs::path& repo, const fs::path& path) {
    auto paths = list_worktree_paths(repo);
    if (!paths) return OptionalBool::unknown;
    for (const auto& listed : *paths)
        if (same_path_text(listed, path)) return OptionalBool::yes;
    return OptionalBool::no;
}

Result<void> prune_worktrees(const fs::path& repo) {
    TRY(run_git_args(repo, {"worktree", "prune"}, "pruning worktree references"));
    return {};
}

WorktreeOwnership check_worktree_ownership(const fs::path& repo, const fs::path& worktree) {
    auto listing = is_listed_worktree(worktree);
    if (listing.kind == WorktreeListing::Kind::listed)
        return {WorktreeOwnership::Kind::registered, listing.main_worktree, {}};

    auto parent = parent_folder(worktree);
    auto repo_name = folder_name(repo);
    if (parent && repo_name) {
        auto grandparent = parent_folder(*parent);
        auto grandparent_name = grandparent ? folder_name(*grandparent) : std::nullopt;
        auto parent_name = folder_name(*parent);
        if (grandparent_name && parent_name &&
            same_path_text(*grandparent_name, std::string(worktrees_folder_name)) &&
            same_path_text(*parent_name, *repo_name))
            return {WorktreeOwnership::Kind::slot, {}, {}};
    }
    const std::string reason =
        listing.kind == WorktreeListing::Kind::unknown
            ? "no se pudo preguntar a git de quién es y su ruta no es la de un hueco de worktrees"
            : "git no lo registra como worktree suyo y su ruta no es la de un hueco de worktrees";
    return {WorktreeOwnership::Kind::refused, {}, "no se retira porque " + reason + " (D-2)"};
}

std::vector<Leftover> remove_owned_worktree(const fs::path& repo, const fs::path& worktree) {
    auto git_repo = git_repository_of(check_worktree_ownership(repo, worktree), repo);
    return remove_worktree_and_report(repo, worktree, git_repo);
}

std::vector<Leftover> remove_worktree_and_branch(const fs::path& repo, const fs::path& worktree,
                                                 std::string_view branch) {
    // Nothing is unregistered nor deleted in a repository the root's git folders lead out to; the
    // root stays, named, so the deletion is not taken for done.
    if (auto outside = git_writes_outside(repo))
        return {Leftover{LeftoverKind::in_git, "branch '" + std::string(branch) + "' and the worktree " +
                                                   worktree.string() + " (" + *outside + ")"}};
    auto git_repo = git_repository_of(check_worktree_ownership(repo, worktree), repo);
    auto leftovers = remove_worktree_and_report(repo, worktree, git_repo);
    if (auto left = remove_branch(git_repo, branch)) leftovers.push_back(std::move(*left));
    return leftovers;
}

std::optional<Leftover> remove_branch(const fs::path& repo, std::string_view branch) {
    const std::string b(branch);
    const std::string what = "deleting the branch '" + b + "'";
    Result<std::string> deleted =
        looks_like_option(b) ? Result<std::string>(std::unexpected(errors::git_error(
                                   what + ": a name that starts with '-' could be read as an option")))
                             : run_git_args(repo, {"branch", "-D", "--", b}, what);
    const auto still = local_branch_exists(repo, b);
    // A repository folder that is gone holds no branch; any other git that cannot tell may still
    // hold it, so it is named rather than taken for removed.
    if (still == OptionalBool::no || (still == OptionalBool::unknown && !exists_no_follow(repo))) {
        ignore_failure(deleted, "the branch is gone, so whether this deletion failed tells nothing");
        return std::nullopt;
    }
    std::string text = "branch '" + b + "' in " + repo.string();
    if (!deleted)
        text += " (" + deleted.error().message() + ")";
    else if (still == OptionalBool::unknown)
        text += " (git could not tell whether it is gone)";
    return Leftover{LeftoverKind::in_git, std::move(text)};
}

std::vector<Leftover> remove_worktree_and_report(const fs::path& repo, const fs::path& worktree,
                                                 const fs::path& git_repo) {
    auto report = dismantle_worktree(repo, worktree);
    ignore_failure(prune_worktrees(git_repo), "what pruning leaves is reported from the folders that remain");
    std::vector<Leftover> leftovers;
    report_folder(leftovers, worktree, report.failure, git_repo);
    for (const auto& copy : report.nested) report_folder(leftovers, copy.path, copy.error, git_repo);
    return leftovers;
}

DismantleReport dismantle_worktree(const fs::path& repo, const fs::path& worktree) {
    DismantleReport report;
    if (!exists_no_follow(worktree)) return report;
    auto ownership = check_worktree_ownership(repo, worktree);
    if (ownership.kind == WorktreeOwnership::Kind::refused) {
        report.failure = ownership.refusal;
        return report;
    }
    const fs::path git_repo = git_repository_of(ownership, repo);

    std::vector<std::string> errors;
    auto nested = list_nested_copies(worktree);
    if (exists_no_follow(worktree / ".drovik" / "protected.json") || !nested.empty())
        errors = restore_write_failures(lift_denials(worktree));

    const auto registered = registered_nested_worktrees(nested, git_repo);
    const bool kept_any = !registered.empty();
    for (const auto& copy : registered) {
        NestedCopy entry{copy, std::nullopt};
        if (auto removed = remove_dir_all_retrying(to_verbatim_path(copy)); !removed) {
            errors.push_back("no se pudo retirar la copia anidada " + copy.string() + ": " +
                             removed.error().message());
            entry.error = removed.error().message();
        }
        report.nested.push_back(std::move(entry));
    }
    if (kept_any) {
        if (auto pruned = prune_worktrees(git_repo); !pruned)
            errors.push_back("no se pudo desregistrar las copias anidadas: " + pruned.error().message());
    }

    if (auto removed = remove_dir_all_retrying(to_verbatim_path(worktree)); !removed) {
        errors.push_back("no se pudo retirar el árbol: " + removed.error().message());
        report.failure = app::joined(errors, "; ");
    }
    return report;
}

std::vector<fs::path> list_nested_copies(const fs::path& worktree) {
    auto run = latest_run_dir(worktree);
    if (!run) return {};
    const fs::path runs = run->parent_path();
    if (folder_name(runs) != std::optional<std::string>("runs")) return {};
    std::vector<fs::path> copies;
    std::error_code ec;
    for (fs::directory_iterator it(runs, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code inner;
        for (fs::directory_iterator copy(it->path() / "worktrees", inner), none; !inner && copy != none;
             copy.increment(inner))
            copies.push_back(copy->path());
    }
    return copies;
}

std::vector<fs::path> registered_nested_worktrees(const std::vector<fs::path>& candidates,
                                                  const fs::path& repository) {
    std::vector<fs::path> kept;
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(candidate, ec))) continue;
        auto listing = is_listed_worktree(candidate);
        if (listing.kind == WorktreeListing::Kind::listed &&
            same_path_text(listing.main_worktree, repository))
            kept.push_back(candidate);
    }
    return kept;
}

std::vector<std::string> restore_write_failures(const std::vector<std::string>& failures) {
    std::vector<std::string> out;
    for (const auto& failure : failures) out.push_back("no se pudo devolver la escritura: " + failure);
    return out;
}

Expected<void, std::error_code> remove_dir_all_retrying(const fs::path& path) {
    std::error_code ec;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ec.clear();
        fs::remove_all(path, ec);
        if (!ec || ec == std::errc::no_such_file_or_directory) return {};
        // A mount point or a file another process holds busy may free itself in a moment.
        if (ec != std::errc::device_or_resource_busy || attempt == 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::unexpected(ec);
}

}  // namespace tarnwick::git
