#include "git/index_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string_view>

#include "core/utf8.h"

namespace tarnwick::git {
namespace {

// Enough to tell a holder by; a process that holds more is still seen through the first.
constexpr std::size_t kMaxHolders = 8;
constexpr std::size_t kCommandBytes = 300;
// /proc/<pid>/cmdline and environ are read this far; a longer environment is cut, not refused.
constexpr std::size_t kProcFileBytes = 256 * 1024;
// Descriptors looked at per process: a process with more is not followed further.
constexpr std::size_t kMaxDescriptors = 65536;

std::string read_proc_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    char chunk[4096];
    while (in && bytes.size() < kProcFileBytes) {
        in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, kProcFileBytes - bytes.size())));
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

std::vector<std::string> split_at_nul(std::string_view bytes) {
    std::vector<std::string> parts;
    while (!bytes.empty()) {
        auto end = bytes.find('\0');
        parts.emplace_back(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return parts;
}

// The state letter of /proc/<pid>/stat (after the command name, which may hold spaces and ')').
char proc_state(const fs::path& stat_file) {
    std::ifstream in(stat_file);
    std::string text;
    std::getline(in, text);
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return '?';
    return text[close + 2];
}

fs::path canonical_or_lexical(const fs::path& path) {
    std::error_code ec;
    auto resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : resolved;
}

// `path` as the process at `cwd` means it: relative to its working folder, links resolved.
fs::path as_process_sees(const fs::path& path, const fs::path& cwd) {
    if (path.empty()) return {};
    return canonical_or_lexical(path.is_absolute() || cwd.empty() ? path : cwd / path);
}

// `path` is `folder` or lies below it, part by part.
bool is_within(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

bool is_git_program(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    const std::string name = fs::path(args[0]).filename().string();
    return name == "git" || name.starts_with("git-");
}

struct LockPlaces {
    fs::path git_dir;
    fs::path root;
    std::string lock;
};

// A git whose working folder, -C, --git-dir or --work-tree lies in the repository works in it.
bool git_works_in(const std::vector<std::string>& args, const fs::path& cwd, const LockPlaces& places) {
    auto in_repository = [&](const fs::path& folder) {
        return is_within(folder, places.root) || is_within(folder, places.git_dir);
    };
    if (in_repository(cwd)) return true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if ((arg == "-C" || arg == "--git-dir" || arg == "--work-tree") && i + 1 < args.size())
            value = args[i + 1];
        else if (arg.starts_with("--git-dir="))
            value = arg.substr(10);
        else if (arg.starts_with("--work-tree="))
            value = arg.substr(12);
        if (!value.empty() && in_repository(as_process_sees(value, cwd))) return true;
    }
    return false;
}

// GIT_DIR naming the git folder, or GIT_INDEX_FILE naming a file in it (the index, its lock, or the
// temporary index of a commit that holds the lock): a git's hook or editor, or a git started so.
bool environment_names(const std::string& environ, const fs::path& cwd, const LockPlaces& places) {
    for (const auto& entry : split_at_nul(environ)) {
        if (entry.starts_with("GIT_DIR=")) {
            if (as_process_sees(entry.substr(8), cwd) == places.git_dir) return true;
        } else if (entry.starts_with("GIT_INDEX_FILE=")) {
            if (as_process_sees(entry.substr(15), cwd).parent_path() == places.git_dir) return true;
        }
    }
    return false;
}

bool runs_without_optional_locks(const std::vector<std::string>& args, const std::string& environ) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--no-optional-locks") return true;
        if (arg == "-c" || arg == "-C" || arg == "--git-dir" || arg == "--work-tree") {
            ++i;  // the option's value
            continue;
        }
        if (!arg.starts_with("-")) break;  // the subcommand: its own arguments say nothing of locks
    }
    for (const auto& entry : split_at_nul(environ))
        if (entry == "GIT_OPTIONAL_LOCKS=0") return true;
    return false;
}

bool has_open(const fs::path& process, const std::string& lock) {
    std::error_code ec;
    std::size_t seen = 0;
    for (fs::directory_iterator it(process / "fd", ec), end; !ec && it != end && seen < kMaxDescriptors;
         it.increment(ec), ++seen) {
        std::error_code link_ec;
        auto target = fs::read_symlink(it->path(), link_ec);
        if (!link_ec && target.native() == lock) return true;
    }
    return false;
}

std::string command_text(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) {
        if (!text.empty()) text += ' ';
        text += arg;
        if (text.size() >= kCommandBytes) break;
    }
    if (text.size() > kCommandBytes) text.resize(kCommandBytes);
    return app::to_valid_utf8(text);
}

std::string holders_text(const std::vector<LockHolder>& holders) {
    std::string text;
    for (const auto& holder : holders) {
        if (!text.empty()) text += ", ";
        text += "pid " + std::to_string(holder.pid) + " (" + holder.command + ")";
    }
    return text;
}

}  // namespace

nlohmann::ordered_json to_json(const IndexLock& lock) {
    nlohmann::ordered_json out;
    out["lock"] = app::to_valid_utf8(lock.lock.string());
    out["stale"] = lock.stale;
    out["reason"] = lock.reason;
    auto holders = nlohmann::ordered_json::array();
    for (const auto& holder : lock.holders)
        holders.push_back(nlohmann::ordered_json{{"pid", holder.pid}, {"command", holder.command}});
    out["holders"] = std::move(holders);
    return out;
}

std::vector<LockHolder> index_lock_holders(const fs::path& git_dir, const fs::path& root) {
    const LockPlaces places{canonical_or_lexical(git_dir), canonical_or_lexical(root),
                            canonical_or_lexical(git_dir / "index.lock").string()};
    const std::string self = std::to_string(::getpid());
    std::vector<LockHolder> holders;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end && holders.size() < kMaxHolders;
         it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        const char state = proc_state(it->path() / "stat");
        if (state == '?' || state == 'Z' || state == 'X') continue;
        const auto args = split_at_nul(read_proc_file(it->path() / "cmdline"));
        std::error_code cwd_ec;
        fs::path cwd = fs::read_symlink(it->path() / "cwd", cwd_ec);
        if (cwd_ec) cwd.clear();
        const std::string environ = read_proc_file(it->path() / "environ");
        // A git run without optional locks (our own status and history reads) never takes the lock;
        // it counts only while it has the lock open.
        const bool lockless = is_git_program(args) && runs_without_optional_locks(args, environ);
        const bool holds = (!lockless && ((is_git_program(args) && git_works_in(args, cwd, places)) ||
                                          environment_names(environ, cwd, places))) ||
                           has_open(it->path(), places.lock);
        if (holds) holders.push_back({static_cast<pid_t>(std::stol(pid)), command_text(args)});
    }
    return holders;
}

std::optional<IndexLock> index_lock_of(const fs::path& git_dir, const fs::path& root) {
    IndexLock found{git_dir / "index.lock", false, {}, {}};
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(found.lock, ec))) return std::nullopt;
    found.holders = index_lock_holders(git_dir, root);
    found.stale = found.holders.empty();
    if (!found.stale)
        found.reason = "a git is running in " + app::to_valid_utf8(root.string()) +
                       " and the lock is its own: " + holders_text(found.holders);
    return found;
}

Result<void> remove_stale_index_lock(const fs::path& git_dir, const fs::path& root) {
    const fs::path lock = git_dir / "index.lock";
    const std::string shown = app::to_valid_utf8(lock.string());
    struct stat before {};
    if (::lstat(lock.c_str(), &before) != 0)
        return std::unexpected(
            errors::git_error("there is no index.lock in " + app::to_valid_utf8(git_dir.string())));
    // Looked at now, not when the page was told: a git may have started since.
    auto holders = index_lock_holders(git_dir, root);
    if (!holders.empty())
        return std::unexpected(errors::git_error("the index.lock stays: a git is running in " +
                                                 app::to_valid_utf8(root.string()) +
                                                 " and the lock is its own: " + holders_text(holders)));
    // The file looked at, not one a git made in its place meanwhile.
    struct stat now {};
    if (::lstat(lock.c_str(), &now) != 0) return {};
    if (now.st_dev != before.st_dev || now.st_ino != before.st_ino)
        return std::unexpected(
            errors::git_error("the index.lock stays: " + shown + " was made again while it was looked at"));
    if (::unlink(lock.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(errors::git_error("could not remove " + shown + ": " +
                                                 std::error_code(errno, std::generic_category()).message()));
    return {};
}

}  // namespace tarnwick::git
