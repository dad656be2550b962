#include "tasks/instances.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/error_log.h"
#include "core/utf8.h"
#include "core/uuid.h"

namespace tarnwick::tasks {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> warned{false};

void warn_once(const std::string& reason) {
    if (!warned.exchange(true))
        worker_log("[worker] liveness of other instances could not be told, so they are read as alive: " +
                   reason);
}

// Whether the descriptor still names the file at `path`: a reaper that took the lock before us may
// have removed it.
bool still_at(int fd, const fs::path& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

OwnInstance take_own_lock(const fs::path& instances_folder) {
    OwnInstance own{.name = app::random_uuid_v4(), .held = false, .lock_file = {}};
    own.lock_file = instances_folder / (own.name + ".lock");
    std::error_code ec;
    fs::create_directories(instances_folder, ec);
    if (ec) return own;
    // A reaper holds a lock only for the moment it removes a dead file; one that removed ours
    // between its creation and our lock makes us create it again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(own.lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return own;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (still_at(fd, own.lock_file)) {
                own.held = true;  // the descriptor stays open for the life of the process
                return own;
            }
        } else if (errno != EWOULDBLOCK) {
            ::close(fd);
            return own;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return own;
}

enum class Probe { locked, unlocked, missing, failed };

// Tries the lock of another instance's file; `remove` deletes an unlocked one while the lock is
// held, so a file an instance has just locked is never removed under it.
Probe probe_lock(const fs::path& file, bool remove, std::string& failure) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Probe::missing;
        failure = "a lock file could not be opened: " + std::string(std::strerror(errno));
        return Probe::failed;
    }
    Probe answer = Probe::failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        answer = Probe::unlocked;
        if (remove && still_at(fd, file) && ::unlink(file.c_str()) != 0) answer = Probe::failed;
        ::flock(fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
        answer = Probe::locked;
    } else {
        failure = "a lock could not be tried: " + std::string(std::strerror(errno));
    }
    ::close(fd);
    return answer;
}

// The liveness questions' common checks before the lock file is tried; none when the file is to be
// tried.
std::optional<InstanceLiveness> settled_before_probe(const fs::path& worker_folder, std::string_view name) {
    const auto& own = own_instance(worker_folder / "instances");
    if (name == own.name) return InstanceLiveness::alive;
    if (!own.held) {
        warn_once("this instance could not take its own lock");
        return InstanceLiveness::unknown;
    }
    if (!is_plain_token(name)) {
        warn_once("an instance name is not a plain token");
        return InstanceLiveness::unknown;
    }
    return std::nullopt;
}

}  // namespace

const OwnInstance& own_instance(const fs::path& instances_folder) {
    static std::once_flag once;
    static OwnInstance own;
    std::call_once(once, [&] { own = take_own_lock(instances_folder); });
    return own;
}

std::string_view to_text(InstanceLiveness liveness) {
    switch (liveness) {
        case InstanceLiveness::alive:
            return "alive";
        case InstanceLiveness::dead:
            return "dead";
        case InstanceLiveness::unknown:
            break;
    }
    return "unknown";
}

bool is_plain_token(std::string_view text) {
    if (text.empty() || text.size() > 128) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

InstanceLiveness instance_liveness(const fs::path& worker_folder, std::string_view name) {
    if (auto settled = settled_before_probe(worker_folder, name)) return *settled;
    std::string failure;
    switch (probe_lock(worker_folder / "instances" / (std::string(name) + ".lock"), false, failure)) {
        case Probe::locked:
            return InstanceLiveness::alive;
        case Probe::unlocked:
        case Probe::missing:
            return InstanceLiveness::dead;
        case Probe::failed:
            break;
    }
    warn_once(failure);
    return InstanceLiveness::unknown;
}

std::vector<std::string> reap_dead_instances(const fs::path& worker_folder) {
    std::vector<std::string> reaped;
    std::error_code ec;
    fs::directory_iterator it(worker_folder / "instances", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.extension() != ".lock") continue;
        const std::string stem = path.stem().string();
        if (!app::is_valid_utf8(stem)) continue;
        if (settled_before_probe(worker_folder, stem)) continue;
        std::string failure;
        if (probe_lock(path, true, failure) == Probe::unlocked)
            reaped.push_back(stem);
        else if (!failure.empty())
            warn_once(failure);
    }
    std::sort(reaped.begin(), reaped.end());
    return reaped;
}

void worker_log(std::string_view line) { app::log_error(line); }

}  // namespace tarnwick::tasks
