#include "git/index_lock.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "core/utf8.h"

namespace tarnwick::git {
namespace {

// The fields of /proc/<pid>/stat after the command name, which may itself hold spaces.
std::vector<std::string> proc_stat_fields(const fs::path& stat_file) {
    std::ifstream in(stat_file);
    std::string text;
    std::getline(in, text);
    auto close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::istringstream rest(text.substr(close + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

std::vector<std::string> proc_cmdline(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

}  // namespace

nlohmann::ordered_json to_json(const IndexLock& lock) {
    nlohmann::ordered_json out;
    out["lock"] = app::to_valid_utf8(lock.lock.string());
    out["stale"] = lock.stale;
    out["reason"] = lock.reason;
    return out;
}

std::chrono::system_clock::time_point program_start() {
    static const auto start = [] {
        // Field 22 of stat (the 20th after the name): clock ticks after boot; btime of /proc/stat.
        auto fields = proc_stat_fields("/proc/self/stat");
        std::ifstream stat("/proc/stat");
        long long boot = 0;
        for (std::string line; std::getline(stat, line);)
            if (line.starts_with("btime ")) boot = std::stoll(line.substr(6));
        if (fields.size() < 20 || boot == 0) return std::chrono::system_clock::now();
        const double ticks = std::stod(fields[19]);
        const double seconds = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(static_cast<double>(boot) + seconds)));
    }();
    return start;
}

bool git_of_ours_running_in(const fs::path& root) {
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        auto fields = proc_stat_fields(it->path() / "stat");
        // The parent is field 4, the 2nd after the name; a git of ours is our child.
        if (fields.size() < 2 || fields[1] != self) continue;
        auto args = proc_cmdline(it->path() / "cmdline");
        if (args.empty() || fs::path(args[0]).filename().string().find("git") == std::string::npos) continue;
        std::error_code cwd_ec;
        if (auto cwd = fs::read_symlink(it->path() / "cwd", cwd_ec); !cwd_ec && same_folder(cwd, root))
            return true;
        for (std::size_t i = 1; i + 1 < args.size(); ++i)
            if (args[i] == "-C" && same_folder(args[i + 1], root)) return true;
    }
    return false;
}

std::optional<IndexLock> index_lock_of(const fs::path& git_dir, const fs::path& root) {
    IndexLock found{git_dir / "index.lock", false, {}};
    std::error_code ec;
    auto written = fs::last_write_time(found.lock, ec);
    if (ec) return std::nullopt;
    const auto written_at = fs::file_time_type::clock::to_sys(written);
    // A lock left before this program started cannot be held by a git of ours, whichever of ours runs
    // now (a refresh's own queries often do): only a newer one may belong to a git at work.
    if (written_at < program_start())
        found.stale = true;
    else if (git_of_ours_running_in(root))
        found.reason = "a git of this program is still running in " + app::to_valid_utf8(root.string());
    else
        found.reason = "the lock was made after this program started, so another git may hold it";
    return found;
}

Result<void> remove_stale_index_lock(const fs::path& git_dir, const fs::path& root) {
    auto found = index_lock_of(git_dir, root);
    if (!found)
        return std::unexpected(
            errors::git_error("there is no index.lock in " + app::to_valid_utf8(git_dir.string())));
    if (!found->stale) return std::unexpected(errors::git_error("the index.lock stays: " + found->reason));
    std::error_code ec;
    if (!fs::remove(found->lock, ec) && ec)
        return std::unexpected(errors::git_error(
            "could not remove " + app::to_valid_utf8(found->lock.string()) + ": " + ec.message()));
    return {};
}

}  // namespace tarnwick::git
