/*
 * Turns selected paths into gitignore rules and adds them to the nearest `.gitignore` or to the
 * repository's local exclude file. A command decodes its arguments, moves to a blocking worker,
 * groups the paths by repository and has each group checked in full before its first write. Rules
 * are planned per destination file, and each file is updated under a lock by reading it,
 * appending, and renaming a temporary copy over it. Git is asked again afterwards whether the
 * paths are really ignored. A separate, simpler route keeps a few fixed lines in the project's own
 * `.tarnwick/.gitignore`.
 */
#include "vcs/status/ignore.h"
#include "core/expected.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/error_log.h"
#include "core/ignore_match.h"
#include "core/path_text.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

// An ignore file larger than this is left to be edited by hand.
constexpr std::size_t kIgnoreFileMaxBytes = 8 * 1024 * 1024;

// Shared by all threads of the process; together with the process id it gives each temporary file
// its own name.
std::atomic<std::uint64_t> ignore_temp_counter{0};

AppError ignore_invalid(std::string message) {
    return vcs_error(std::move(message), VcsErrorKind::InvalidInput);
}
// Takes an errno value, which must be read right after the failing call, before another call can
// change it.
AppError ignore_os_error(int error) {
    return from_system_error(std::error_code(error, std::generic_category()));
}
std::string ignore_text(const fs::path& path) { return app::to_valid_utf8(path.string()); }

// A path with its trailing separators dropped (the root stays "/").
fs::path ignore_trimmed(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The ignore file's own lock beside it, closed and removed when its turn ends.
class IgnoreLock {
public:
    // O_EXCL makes the open fail when the lock file already exists, so one writer at a time gets
    // it. There is no waiting: the caller must ask `held()` before it touches the ignore file.
    explicit IgnoreLock(fs::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    ~IgnoreLock() {
        // A turn that never got the lock must not unlink the file, which then belongs to another
        // writer.
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // A copy would close the descriptor and remove the lock file twice.
    IgnoreLock(const IgnoreLock&) = delete;
    IgnoreLock& operator=(const IgnoreLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    fs::path path_;
    int fd_ = -1;
};

// Removes the temporary file on every way out but a rename.
struct IgnoreTempGuard {
    fs::path path;
    // Set once the rename has succeeded; until then the guard owns the file's name, though not its
    // open descriptor.
    bool kept = false;
    ~IgnoreTempGuard() {
        if (!kept && !path.empty()) ::unlink(path.c_str());
    }
};

// One write may take only part of the bytes: if 4 of 10 go out, the loop drops those 4 and offers
// the other 6. An interrupted call is simply repeated.
Result<void> ignore_write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return std::unexpected(ignore_os_error(errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The lines are views into `content`, so its buffer must stay alive and unchanged while they are
// used. "a\r\nb\n" gives "a" and "b": the last newline adds no empty line, and a '\r' with no
// newline after it stays part of its line.
std::vector<std::string_view> ignore_file_lines(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    return lines;
}

// Compares whole components, so "sub/.git/config" is caught while ".gitignore" and "x.git" are
// not.
bool ignore_has_git_component(const fs::path& relative) {
    for (const auto& part : relative)
        if (part == ".git") return true;
    return false;
}

// The exit code is the answer: 0 for ignored, 1 for not ignored, anything else an error, so
// callers must look at `code` themselves. The "./" keeps a name that begins with ':' from being
// read as pathspec magic.
Result<GitOutput> ignore_check_git(const fs::path& root, const fs::path& relative) {
    return run_git(root, {"check-ignore", "-q", "--", "./" + relative.string()});
}

// What is to be added to one ignore file; several selected paths may add their rules to the same
// plan.
struct IgnorePlanned {
    fs::path governed;  // the folder the file's rules are relative to
    std::vector<IgnoreRule> rules;
};

// The nearest `.gitignore` from the path's folder up to the working folder, else the working folder's.
fs::path ignore_nearest_folder(const fs::path& parent, const fs::path& root) {
    // For parent /r/a/b and root /r this tries /r/a/b, then /r/a, then /r, and falls back to /r
    // when none has the file.
    for (fs::path folder = parent;; folder = folder.parent_path()) {
        if (!path_within(folder, root)) break;
        struct stat info {};
        // lstat also finds a dangling symlink, so such a file is chosen here and then refused by
        // the destination check instead of being passed over.
        if (::lstat((folder / ".gitignore").c_str(), &info) == 0) return folder;
        if (path_components_eq(folder, root) || !folder.has_relative_path()) break;
    }
    return root;
}

// Git names the path itself, and the answer is accepted only if it equals info/exclude below the
// repository's common folder, which linked worktrees share.
Result<fs::path> ignore_local_exclude_path(const RepoHandle& repo) {
    auto printed =
        run_git_strict(repo.root, {"rev-parse", "--path-format=absolute", "--git-path", "info/exclude"});
    if (!printed) return std::unexpected(printed.error());
    std::string text = app::to_valid_utf8(printed->out);
    // Only the one line ending Git prints is dropped; other trailing whitespace may belong to the
    // path.
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with('\n'))
        text.pop_back();
    auto reported = absolute_lexical(fs::path(text));
    if (!reported) return std::unexpected(from_system_error(reported.error()));
    fs::path common = repo.common_dir.empty() ? repo.git_dir : repo.common_dir;
    auto expected = absolute_lexical(common);
    if (!expected || !path_components_eq(*reported, *expected / "info" / "exclude"))
        return std::unexpected(ignore_invalid("Git returned an unexpected exclude path"));
    return *reported;
}

// The lock is taken before the read and held past the rename, so two updates of the same file
// through here cannot both start from the same old text. On an early return the guard removes the
// temporary file first, and the lock goes last.
Result<void> ignore_update_file(const fs::path& file, const IgnorePlanned& plan) {
    fs::path folder = file.parent_path();
    // Must come before the folders are created, since create_directories would follow a symlink
    // and create them elsewhere.
    if (auto refused = refuse_symlink_ancestors(folder); !refused) return refused;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(from_system_error(ec));
    IgnoreLock lock(fs::path(file.string() + ".lock"));
    if (!lock.held())
        return std::unexpected(
            ignore_invalid(ignore_text(file) + " is locked or not writable; close other writers and retry"));
    // This snapshot serves twice: as the text to extend, and as the state `commit_ignore_file`
    // compares with just before the rename.
    auto before = read_ignore_file(file);
    if (!before) return std::unexpected(before.error());
    const std::string& content = before->bytes;
    if (!app::is_valid_utf8(content))
        return std::unexpected(ignore_invalid("Ignore file is not UTF-8; edit it manually"));
    if (content.find('\0') != std::string::npos)
        return std::unexpected(ignore_invalid("Ignore file contains NUL; edit it manually"));
    // A single CRLF anywhere in the file makes the added lines end in CRLF too.
    std::string ending = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";

    app::IgnoreMatcher matcher;
    bool first = true;
    for (std::string_view line : ignore_file_lines(content)) {
        // A byte order mark would otherwise become part of the first pattern and keep it from
        // matching. Only the matcher's view is shortened; the mark stays in the file.
        if (first)
            while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        first = false;
        matcher.add_line(line);
    }
    std::string updated = content;
    std::vector<std::string> taken;
    for (const auto& rule : plan.rules) {
        // The matcher knows just the rules that were in the file before, so a pattern added in
        // this run has to be remembered separately, or a path selected twice would be written
        // twice.
        if (std::ranges::find(taken, rule.pattern) != taken.end()) continue;
        if (matcher.ignores_path_or_parent(rule.relative, rule.is_dir)) continue;
        taken.push_back(rule.pattern);
        // Without this, adding "/bar" to a file that ends in "foo" with no newline would produce
        // the single rule "foo/bar".
        if (!updated.empty() && !updated.ends_with('\n')) updated += ending;
        updated += rule.pattern + ending;
    }
    // With nothing to add, the file and its modification time stay untouched.
    if (updated == content) return {};

    // Created in the destination's own folder, because a rename cannot cross file systems.
    auto temp = create_ignore_temp_file(folder);
    if (!temp) return std::unexpected(temp.error());
    IgnoreTempGuard guard{temp->first};
    int fd = temp->second;
    struct stat current {};
    // The rename puts a new file in place of the old one, so the old permissions are copied over
    // first. A file that did not exist keeps the mode the umask gave it.
    if (::stat(file.c_str(), &current) == 0) ::fchmod(fd, current.st_mode & 07777);
    auto written = ignore_write_all(fd, updated);
    // The data is flushed before the rename, so a crash does not leave the ignore file's name on
    // contents that never reached the disk.
    if (written && ::fsync(fd) != 0) written = std::unexpected(ignore_os_error(errno));
    ::close(fd);
    if (!written) return written;
    if (auto committed = commit_ignore_file(file, guard.path, *before); !committed) return committed;
    guard.kept = true;
    return {};
}

}  // namespace

Result<std::string> ignore_pattern_for(const fs::path& relative, bool is_dir) {
    std::string pattern = "/";
    bool any = false;
    for (const auto& part : relative) {
        std::string name = part.string();
        // An empty component comes from a trailing slash, so callers have to trim the path first.
        if (part.has_root_directory() || part.has_root_name() || name == "." || name == ".." || name.empty())
            return std::unexpected(ignore_invalid("Unsafe ignore path"));
        if (!app::is_valid_utf8(name)) return std::unexpected(ignore_invalid("Path is not UTF-8"));
        // The length is given because the literal starts with a NUL; without it the view would be
        // empty and nothing would be found.
        if (name.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos)
            return std::unexpected(ignore_invalid(
                "Paths containing a newline or NUL cannot be represented safely in an ignore file"));
        if (any) pattern += '/';
        for (char c : name) {
            if (std::string_view(" !#*?[\\]").find(c) != std::string_view::npos) pattern += '\\';
            pattern += c;
        }
        any = true;
    }
    if (!any) return std::unexpected(ignore_invalid("Cannot ignore a repository root"));
    // A trailing slash makes the rule match directories only, so it must not be added for a file
    // or a symlink.
    if (is_dir) pattern += '/';
    return pattern;
}

// Checks `start` itself and then each folder above it up to the root. Components that do not exist
// yet are accepted, since the folder may still have to be created.
Result<void> refuse_symlink_ancestors(const fs::path& start) {
    for (fs::path folder = start;; folder = folder.parent_path()) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode))
                return std::unexpected(ignore_invalid("Refusing symlink path: " + ignore_text(folder)));
        } else if (errno != ENOENT && errno != ENOTDIR) {
            return std::unexpected(ignore_os_error(errno));
        }
        if (!folder.has_relative_path()) return {};
    }
}

// A missing file is fine, as the update will create it. lstat looks at a link itself, not at its
// target.
Result<void> check_ignore_destination(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(ignore_os_error(errno));
    }
    // Pipes and devices get past this test; `read_ignore_file` refuses them once it has the file
    // open.
    if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))
        return std::unexpected(ignore_invalid("Ignore destination must be a regular file, not a symlink"));
    // Told by the mode bits: as root every file is writable to access(2).
    if ((info.st_mode & S_IWUSR) == 0)
        return std::unexpected(
            ignore_invalid(ignore_text(file) + " is read-only; make it writable and retry"));
    return {};
}

// Returns the bytes along with the modification time and mode, so that a later read can show
// whether the file changed. A missing file is no error and gives a state with `present` not set
// here.
Result<IgnoreFileState> read_ignore_file(const fs::path& file) {
    if (auto checked = check_ignore_destination(file); !checked) return std::unexpected(checked.error());
    IgnoreFileState state;
    // Not blocking: a FIFO put there meanwhile opens at once, and is refused below.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return state;
        // O_NOFOLLOW reports ELOOP when the name has become a symlink since the check above.
        if (errno == ELOOP)
            return std::unexpected(ignore_invalid("Ignore destination must be a regular file"));
        return std::unexpected(ignore_os_error(errno));
    }
    struct stat info {};
    // Asks about the open descriptor, so the answer describes the file being read even if the name
    // now leads to another.
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        ::close(fd);
        return std::unexpected(ignore_os_error(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected(ignore_invalid("Ignore destination must be a regular file"));
    }
    state.present = true;
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2'000'000'005.
    state.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    state.mode = info.st_mode;
    char buffer[8192];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            return std::unexpected(ignore_os_error(error));
        }
        if (got == 0) break;
        state.bytes.append(buffer, static_cast<std::size_t>(got));
        // Tested after each block, so memory use stays within one buffer of the limit; a file of
        // exactly 8 MiB still passes.
        if (state.bytes.size() > kIgnoreFileMaxBytes) {
            ::close(fd);
            return std::unexpected(ignore_invalid("Ignore file is too large; edit it manually"));
        }
    }
    ::close(fd);
    return state;
}

// The caller owns both results: it must close the descriptor and either rename or remove the file.
Result<std::pair<fs::path, int>> create_ignore_temp_file(const fs::path& folder) {
    fs::path path = folder / (".tarnwick-ignore-" + std::to_string(::getpid()) + "-" +
                              std::to_string(ignore_temp_counter.fetch_add(1)) + ".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(ignore_os_error(errno));
    return std::pair{path, fd};
}

// Reads the destination again and renames only if presence, bytes, time and mode all equal
// `before`. This also notices editors that know nothing of the lock. On failure the temporary file
// is left for the caller to remove.
Result<void> commit_ignore_file(const fs::path& file, const fs::path& temp, const IgnoreFileState& before) {
    if (auto refused = refuse_symlink_ancestors(file.parent_path()); !refused) return refused;
    auto now = read_ignore_file(file);
    if (!now) return std::unexpected(now.error());
    if (now->present != before.present || now->bytes != before.bytes ||
        now->modified_ns != before.modified_ns || now->mode != before.mode)
        return std::unexpected(ignore_invalid("Ignore file changed while preparing the update; retry"));
    if (::rename(temp.c_str(), file.c_str()) != 0) return std::unexpected(ignore_os_error(errno));
    return {};
}

// Works in three passes: check and plan all paths, write each file, then ask Git again. A bad path
// in the first pass therefore ends the call with nothing written. The answer lists the destination
// files in path order, not selection order, and is empty when all paths were ignored already.
Result<std::vector<fs::path>> add_paths_to_ignore(const std::vector<fs::path>& paths,
                                                  IgnoreDestination destination) {
    std::map<fs::path, IgnorePlanned> plan;
    std::vector<std::pair<fs::path, fs::path>> verify;
    for (const auto& given : paths) {
        if (!app::is_valid_utf8(given.string())) return std::unexpected(ignore_invalid("Path is not UTF-8"));
        bool dotdot = false;
        // Looks at components, so a name such as "a..b" is still allowed.
        for (const auto& part : given) dotdot = dotdot || part == "..";
        if (!given.is_absolute() || dotdot)
            return std::unexpected(ignore_invalid("Select an absolute path without '..'"));
        // With the slash left on, the parent of "/r/build/" would be "/r/build" itself, and lstat
        // would follow a symlink.
        fs::path path = ignore_trimmed(given);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return std::unexpected(ignore_os_error(errno));
        bool is_dir = S_ISDIR(info.st_mode);
        if (!path.has_relative_path())
            return std::unexpected(ignore_invalid("Cannot ignore a filesystem root"));
        fs::path parent = path.parent_path();
        // Opened from the parent, so a selected folder that is itself a repository is handled as
        // an entry of the one around it.
        auto repo = open_repo_handle(parent);
        if (!repo) return std::unexpected(repo.error());
        if (!*repo) return std::unexpected(ignore_invalid("Selection is not in a Git repository"));
        const fs::path& root = (*repo)->root;
        if (!path_within(path, root))
            return std::unexpected(ignore_invalid("Selection is outside its repository"));
        fs::path relative = path.lexically_relative(root);
        // "." means the root itself; cleared, it makes `ignore_pattern_for` answer with its
        // message about repository roots.
        if (relative == ".") relative.clear();
        auto pattern = ignore_pattern_for(relative, is_dir);
        if (!pattern) return std::unexpected(pattern.error());
        if (ignore_has_git_component(relative))
            return std::unexpected(ignore_invalid("Git administration files cannot be ignored"));
        // Lists tracked files at or below the path, so one tracked file is enough to refuse a
        // whole folder. Literal pathspecs keep a '*' in a name from matching other files.
        auto tracked =
            run_git_strict(root, {"--literal-pathspecs", "ls-files", "-z", "--", relative.string()});
        if (!tracked) return std::unexpected(tracked.error());
        if (!tracked->out.empty())
            return std::unexpected(
                ignore_invalid(ignore_text(given) +
                               " contains tracked files. Ignore rules only affect unversioned "
                               "files; no files were untracked."));
        auto already = ignore_check_git(root, relative);
        if (!already) return std::unexpected(already.error());
        if (already->code == 0) continue;
        if (already->code != 1)
            return std::unexpected(
                ignore_invalid(app::to_valid_utf8(already->out) + app::to_valid_utf8(already->err)));
        if (auto refused = refuse_symlink_ancestors(parent); !refused)
            return std::unexpected(refused.error());
        // Paths that were already ignored never get here, so the last pass checks only those that
        // needed a rule.
        verify.emplace_back(root, relative);

        fs::path file;
        fs::path governed;
        std::string line = *pattern;
        std::string rule_relative = relative.generic_string();
        if (destination == IgnoreDestination::gitignore) {
            // The rule has to be relative to the file that holds it. For the folder /r/a/b/out
            // with the nearest file in /r/a it is "/b/out/", while the exclude file of /r would
            // get "/a/b/out/".
            governed = ignore_nearest_folder(parent, root);
            file = governed / ".gitignore";
            fs::path below = path.lexically_relative(governed);
            auto rebuilt = ignore_pattern_for(below, is_dir);
            if (!rebuilt) return std::unexpected(rebuilt.error());
            line = *rebuilt;
            rule_relative = below.generic_string();
        } else {
            auto exclude = ignore_local_exclude_path(**repo);
            if (!exclude) return std::unexpected(exclude.error());
            file = *exclude;
            governed = root;
        }
        // `ignore_update_file` checks this again, but finding a bad destination here stops the
        // call before any other file is written.
        if (auto refused = refuse_symlink_ancestors(file.parent_path()); !refused)
            return std::unexpected(refused.error());
        if (auto checked = check_ignore_destination(file); !checked) return std::unexpected(checked.error());
        auto& planned = plan[file];
        planned.governed = governed;
        planned.rules.push_back({line, rule_relative, is_dir});
    }

    std::vector<fs::path> result;
    for (const auto& [file, planned] : plan) {
        // A failure ends the loop without undoing files already written, which is why the message
        // says so.
        if (auto updated = ignore_update_file(file, planned); !updated)
            return std::unexpected(
                vcs_error("Could not update " + ignore_text(file) + ": " + failure_text(updated.error()) +
                              ". Earlier destinations may have succeeded; refresh and retry.",
                          failure_kind(updated.error())));
        result.push_back(file);
    }
    // Waits until all files are written, since Git decides from all its ignore files together and
    // a rule elsewhere may override the new one.
    for (const auto& [root, relative] : verify) {
        auto ignored = ignore_check_git(root, relative);
        if (!ignored) return std::unexpected(ignored.error());
        if (ignored->code != 0)
            return std::unexpected(
                ignore_invalid("Rule saved, but " + relative.string() +
                               " is still visible to Git. A higher-priority .gitignore rule may "
                               "override it; edit that file and retry."));
    }
    return result;
}

// Appends those of `lines` that are absent, in the order given. The comparison is by text, not by
// matching: " /shelf/ " counts as "/shelf/" once trimmed, but "shelf/" does not.
Result<void> ensure_gitignore_lines(const fs::path& root, const fs::path& folder,
                                    const std::vector<std::string>& lines) {
    const fs::path file = folder / ".gitignore";
    // The project supplies the file: read and written below its root, a regular file within the limit.
    auto read = app::read_rooted_file(root, file, kIgnoreFileMaxBytes);
    if (!read)
        return std::unexpected(vcs_error(ignore_text(file) + ": " + app::file_fault_cause(read.error(), file),
                                         VcsErrorKind::Io));
    // No file yet counts as an empty one, so the save below creates it.
    std::string text = read->value_or("");
    if (!app::is_valid_utf8(text))
        return std::unexpected(ignore_invalid(ignore_text(file) + " is not UTF-8"));
    std::vector<std::string> missing;
    // These views point into `text`, so the search has to be finished before anything is appended
    // to it.
    auto present = ignore_file_lines(text);
    for (const auto& wanted : lines) {
        bool found = std::ranges::any_of(
            present, [&](std::string_view line) { return app::trim_unicode_space(line) == wanted; });
        if (!found) missing.push_back(wanted);
    }
    if (missing.empty()) return {};
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    for (const auto& line : missing) text += line + "\n";
    auto written = app::save_rooted_text_atomic(root, file, text, {.max_bytes = kIgnoreFileMaxBytes});
    if (!written)
        return std::unexpected(vcs_error(
            ignore_text(file) + ": " + app::file_fault_cause(written.error(), file), VcsErrorKind::Io));
    return {};
}

// A failure is only logged and the caller is not told, so nothing may depend on the lines being
// there afterwards.
void ensure_project_ignore_lines(VcsState& state, std::string_view window) {
    auto root = state.window_project_root(window);
    if (!root) {
        app::log_error("[vcs] could not update .tarnwick/.gitignore: " + root.error().message());
        return;
    }
    // The leading slashes tie the rules to `.tarnwick` itself, not to folders further down.
    if (auto ensured = ensure_gitignore_lines(*root, *root / ".tarnwick", {"/shelf/", "/changelists.json"});
        !ensured)
        app::log_error("[vcs] could not update .tarnwick/.gitignore: " + failure_text(ensured.error()));
}

// Repositories are handled in the order in which their first path appears, and the answer holds
// the files written for each in turn.
Result<std::vector<std::string>> add_to_ignore(VcsState& state, std::string_view window,
                                               const std::vector<std::string>& paths,
                                               IgnoreDestination destination) {
    auto set = TRY(state.window_repositories(window));
    std::vector<std::pair<Repo, std::vector<fs::path>>> groups;
    for (const auto& path : paths) {
        auto repo = TRY(resolve_path_repo(set, path));
        auto it = std::ranges::find_if(groups, [&](const auto& group) { return group.first == repo; });
        if (it == groups.end())
            groups.push_back({repo, {fs::path(path)}});
        else
            it->second.push_back(fs::path(path));
    }
    std::vector<std::string> result;
    for (const auto& [repo, group] : groups) {
        // An error here returns at once; rules already written for earlier repositories stay.
        auto files = TRY(run_changing(state, window, *repo, std::nullopt,
                                      [&] { return add_paths_to_ignore(group, destination); }));
        for (const auto& file : files) result.push_back(ignore_text(file));
    }
    return result;
}

void vcs_add_to_ignore(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto paths = app::paths_from_text(TRY_ARG(call, required<std::vector<std::string>>("paths")));
    auto destination = TRY_ARG(call, required<IgnoreDestination>("destination"));
    // Git runs and disk flushes block, so the work leaves the calling thread. The call is moved
    // into the task, which must answer it, while `state` is held by reference and has to outlive
    // the task.
    ctx.runtime.spawn_blocking(
        [call = std::move(call), &state = ctx.state, window, paths, destination]() mutable {
            call.answer(add_to_ignore(state, window, paths, destination));
        });
}

}  // namespace tarnwick::vcs

namespace tarnwick::app {

namespace {
// The names are matched exactly, case included: "localExclude" is accepted and "localexclude" is
// an error that lists the valid choices.
Expected<vcs::IgnoreDestination, std::string> decode_ignore_destination(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "string"));
    const auto& name = value.get_ref<const std::string&>();
    if (name == "gitignore") return vcs::IgnoreDestination::gitignore;
    if (name == "localExclude") return vcs::IgnoreDestination::local_exclude;
    return std::unexpected("unknown variant `" + name + "`, expected `gitignore` or `localExclude`");
}
}  // namespace

Result<vcs::IgnoreDestination> ArgDecoder<vcs::IgnoreDestination>::decode(const nlohmann::json& value,
                                                                          std::string_view) {
    return vcs::record_result(decode_ignore_destination(value));
}

}  // namespace tarnwick::app
