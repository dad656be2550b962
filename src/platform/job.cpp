#include "platform/job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace tarnwick::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kEndLimit = std::chrono::seconds(5);
constexpr auto kReapPeriod = std::chrono::seconds(2);
// More than any real environment holds; what lies beyond is not looked at.
constexpr std::size_t kEnvironLimit = 1u << 20;

// Process-wide, and never destroyed: the reaper thread may still run while the program exits.
struct JobState {
    std::mutex mutex;
    std::string owner;
    std::uint64_t counter = 0;
    std::vector<std::weak_ptr<Job>> jobs;
    // The reaper of left children.
    std::thread reaper;
    std::condition_variable wake;
    bool stopping = false;
    // Made once: the jobs' control groups' folder and the keeper's pipe (this program's end).
    bool kept_once = false;
    std::optional<fs::path> cgroups;
    int keeper_pipe = -1;
};

JobState& state() {
    static auto* s = new JobState;
    return *s;
}

bool gone(const ProcessEntry& entry) { return entry.state == 'Z' || entry.state == 'X'; }

long ticks_per_second() {
    static const long value = std::max(1L, ::sysconf(_SC_CLK_TCK));
    return value;
}

// Now, as /proc's start times count: clock ticks since boot.
unsigned long long boot_ticks_now() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const auto per_second = static_cast<unsigned long long>(ticks_per_second());
    return static_cast<unsigned long long>(now.tv_sec) * per_second +
           static_cast<unsigned long long>(now.tv_nsec) * per_second / 1'000'000'000ULL;
}

// This program as a tag names it: "<pid>.<start ticks>".
std::string own_instance() {
    const pid_t self = ::getpid();
    const auto entry = read_process(self);
    return std::to_string(self) + "." + std::to_string(entry ? entry->start_ticks : 0);
}

// A process's environment as it started (the entries NUL-separated), up to kEnvironLimit bytes.
std::optional<std::string> read_environ(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[16384];
    while (text.size() < kEnvironLimit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, kEnvironLimit - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Each entry of an environment read from /proc.
template <class F>
void for_each_entry(std::string_view environ_text, F f) {
    while (!environ_text.empty()) {
        const std::size_t end = environ_text.find('\0');
        if (!f(environ_text.substr(0, end))) return;
        if (end == std::string_view::npos) return;
        environ_text.remove_prefix(end + 1);
    }
}

bool has_entry(std::string_view environ_text, std::string_view entry) {
    bool found = false;
    for_each_entry(environ_text, [&](std::string_view e) {
        found = e == entry;
        return !found;
    });
    return found;
}

// The value of the first entry of `name`, as getenv would find it.
std::optional<std::string_view> first_value(std::string_view environ_text, std::string_view name) {
    std::optional<std::string_view> value;
    for_each_entry(environ_text, [&](std::string_view e) {
        if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=')
            value = e.substr(name.size() + 1);
        return !value;
    });
    return value;
}

// The processes of `seeds` and every descendant of any of them, this process left out.
std::vector<ProcessEntry> with_descendants(const std::vector<ProcessEntry>& entries, std::set<pid_t> seeds) {
    const pid_t self = ::getpid();
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : entries) children.emplace(entry.ppid, entry.pid);
    std::vector<pid_t> queue(seeds.begin(), seeds.end());
    while (!queue.empty()) {
        const pid_t parent = queue.back();
        queue.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it)
            if (it->second > 1 && it->second != self && seeds.insert(it->second).second)
                queue.push_back(it->second);
    }
    std::vector<ProcessEntry> out;
    for (const auto& entry : entries)
        if (seeds.contains(entry.pid) && entry.pid != self) out.push_back(entry);
    return out;
}

// Waits until every process the pidfds name has ended, or the deadline.
void wait_for_ends(std::vector<UniqueFd*> pidfds, Clock::time_point deadline) {
    while (!pidfds.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        std::vector<pollfd> fds;
        for (auto* fd : pidfds) fds.push_back({fd->get(), POLLIN, 0});
        const int rc =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
        if (rc < 0 && errno != EINTR) return;
        std::vector<UniqueFd*> still;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents == 0) still.push_back(pidfds[i]);
        pidfds = std::move(still);
    }
}

// ---- control groups and the keeper ----

// "\040" and the like in /proc/self/mountinfo's paths.
std::string unescape_mount_path(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto digits = text.substr(i + 1, 3);
            int value = 0;
            if (std::from_chars(digits.data(), digits.data() + 3, value, 8).ec == std::errc()) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> read_small_file(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < (1u << 20)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The folder of the cgroup v2 group this process runs in, when cgroup v2 is mounted.
std::optional<fs::path> own_cgroup_folder() {
    const auto groups = read_small_file("/proc/self/cgroup");
    const auto mounts = read_small_file("/proc/self/mountinfo");
    if (!groups || !mounts) return std::nullopt;
    std::optional<std::string> own;
    for (std::string_view rest = *groups; !rest.empty();) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        if (line.starts_with("0::")) own = std::string(line.substr(3));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (!own || !own->starts_with('/')) return std::nullopt;
    for (std::string_view rest = *mounts; !rest.empty();) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        if (end == std::string_view::npos)
            rest = {};
        else
            rest.remove_prefix(end + 1);
        // "<id> <parent> <major:minor> <root> <mount point> <options> [fields] - <type> <source> <options>"
        const auto dash = line.find(" - ");
        if (dash == std::string_view::npos || !line.substr(dash + 3).starts_with("cgroup2 ")) continue;
        std::vector<std::string_view> fields;
        for (std::string_view head = line.substr(0, dash); !head.empty();) {
            const auto space = head.find(' ');
            fields.push_back(head.substr(0, space));
            if (space == std::string_view::npos) break;
            head.remove_prefix(space + 1);
        }
        if (fields.size() < 5) continue;
        const std::string root = unescape_mount_path(fields[3]);
        const fs::path mount_point = unescape_mount_path(fields[4]);
        // The group must lie below what this mount shows of the hierarchy.
        std::string below;
        if (root == "/") {
            below = *own;
        } else if (*own == root || own->starts_with(root + "/")) {
            below = own->substr(root.size());
        } else {
            continue;
        }
        return mount_point / fs::path(below).relative_path();
    }
    return std::nullopt;
}

bool write_text(const fs::path& file, std::string_view text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool cgroup_populated(const fs::path& group) {
    const auto events = read_small_file((group / "cgroup.events").c_str());
    return !events || events->find("populated 0") == std::string::npos;
}

// Every process in the group and below it killed, then the empty groups removed (within the time
// the kernel takes to end them; a group that stays busy is left for the next start).
void empty_and_remove_cgroup(const fs::path& group) {
    write_text(group / "cgroup.kill", "1");
    const auto deadline = Clock::now() + kEndLimit;
    while (cgroup_populated(group) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::error_code ec;
    std::vector<fs::path> inner;
    for (fs::directory_iterator it(group, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) inner.push_back(it->path());
    for (const auto& folder : inner) ::rmdir(folder.c_str());
    ::rmdir(group.c_str());
}

constexpr std::string_view kCgroupPrefix = "tarnwick-jobs.";

// "<pid>.<start ticks>" of a program that no longer runs.
bool instance_gone(std::string_view instance) {
    const std::size_t dot = instance.find('.');
    pid_t maker = 0;
    unsigned long long started = 0;
    if (dot == std::string_view::npos ||
        std::from_chars(instance.data(), instance.data() + dot, maker).ec != std::errc() ||
        std::from_chars(instance.data() + dot + 1, instance.data() + instance.size(), started).ec !=
            std::errc())
        return false;
    const auto running = read_process(maker);
    return !running || gone(*running) || running->start_ticks != started;
}

// This program's group for its jobs, made below the one it runs in; what programs that are gone
// left beside it is emptied and removed first.
std::optional<fs::path> make_job_cgroups(std::string_view instance) {
    const auto own = own_cgroup_folder();
    if (!own) return std::nullopt;
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(*own, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(kCgroupPrefix) &&
            instance_gone(std::string_view(name).substr(kCgroupPrefix.size())))
            stale.push_back(it->path());
    }
    for (const auto& group : stale) empty_and_remove_cgroup(group);
    const fs::path folder = *own / (std::string(kCgroupPrefix) + std::string(instance));
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return std::nullopt;
    // A folder that takes no process is no use (a read-only or foreign hierarchy).
    if (::access((folder / "cgroup.procs").c_str(), W_OK) != 0 ||
        ::access((folder / "cgroup.kill").c_str(), W_OK) != 0) {
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return folder;
}

// Every live process whose tag names this instance's jobs, with its descendants, killed.
void end_jobs_of_instance(std::string_view instance) {
    const std::string middle = ":" + std::string(instance) + ":";
    const pid_t self = ::getpid();
    const auto entries = list_processes();
    std::set<pid_t> seeds;
    for (const auto& e : entries) {
        if (e.pid <= 1 || e.pid == self || gone(e)) continue;
        const auto env = read_environ(e.pid);
        if (!env) continue;
        const auto value = first_value(*env, kJobVariable);
        if (value && value->find(middle) != std::string_view::npos) seeds.insert(e.pid);
    }
    for (const auto& member : with_descendants(entries, std::move(seeds))) {
        if (gone(member)) continue;
        const UniqueFd pidfd = open_pidfd(member.pid);
        const auto now = read_process(member.pid);
        if (pidfd && now && now->start_ticks == member.start_ticks) signal_pidfd(pidfd, SIGKILL);
    }
}

// The keeper: waits until every write end of its pipe is closed (this program ended, however),
// then ends what its jobs left and goes.
[[noreturn]] void run_keeper(int pipe_read, int null_fd, const std::optional<fs::path>& cgroups,
                             const std::string& instance) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        ::signal(sig, SIG_IGN);
    ::setsid();
    ::prctl(PR_SET_NAME, "tarnwick-keeper", 0, 0, 0);
    for (int target = 0; target < 3; ++target) ::dup2(null_fd, target);
    if (pipe_read != 3) {
        ::dup2(pipe_read, 3);
        pipe_read = 3;
    }
    ::close_range(4, ~0U, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    char byte;
    for (;;) {
        const ssize_t n = ::read(pipe_read, &byte, 1);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
    }
    if (cgroups) write_text(*cgroups / "cgroup.kill", "1");
    end_jobs_of_instance(instance);
    if (cgroups) empty_and_remove_cgroup(*cgroups);
    ::_exit(0);
}

// Starts the keeper with the read end of a pipe whose write end only this program holds.
void start_keeper(JobState& s, const std::string& instance) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[1]);
        run_keeper(fds[0], null_fd, s.cgroups, instance);
    }
    ::close(fds[0]);
    if (null_fd >= 0) ::close(null_fd);
    if (pid < 0) {
        ::close(fds[1]);
        return;
    }
    s.keeper_pipe = fds[1];
}

void run_reaper() {
    set_thread_name("tarnwick-reaper");
    auto& s = state();
    std::unique_lock lock(s.mutex);
    while (!s.stopping) {
        s.wake.wait_for(lock, kReapPeriod, [&] { return s.stopping; });
        if (s.stopping) break;
        lock.unlock();
        reap_left_children();
        lock.lock();
    }
}

}  // namespace

std::shared_ptr<Job> Job::create() {
    auto& s = state();
    std::string value;
    {
        std::lock_guard lock(s.mutex);
        value = s.owner + ":" + own_instance() + ":" + std::to_string(++s.counter);
    }
    std::shared_ptr<Job> job(new Job(std::move(value)));
    std::lock_guard lock(s.mutex);
    if (s.cgroups) {
        const fs::path group = *s.cgroups / ("job-" + std::to_string(s.counter));
        if (::mkdir(group.c_str(), 0755) == 0 || errno == EEXIST) job->cgroup_ = group;
    }
    std::erase_if(s.jobs, [](const std::weak_ptr<Job>& j) { return j.expired(); });
    s.jobs.push_back(job);
    return job;
}

// Nothing of the job can have started before it was made; a second's leeway for the rounding.
Job::Job(std::string value) : value_(std::move(value)), created_ticks_(boot_ticks_now()) {
    created_ticks_ -=
        std::min<unsigned long long>(created_ticks_, static_cast<unsigned long long>(ticks_per_second()));
}

Job::~Job() { end(std::nullopt); }

UniqueFd Job::open_cgroup_procs() const {
    if (!cgroup_) return UniqueFd();
    return UniqueFd(::open((*cgroup_ / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC));
}

void Job::end(std::optional<pid_t> leader) {
    std::lock_guard lock(mutex_);
    if (ended_.load()) return;
    const std::string entry = std::string(kJobVariable) + "=" + value_;
    const pid_t self = ::getpid();
    const auto deadline = Clock::now() + kEndLimit;
    // Every process signalled or found ended, by number, to reap those that came to us.
    std::map<pid_t, UniqueFd> found;
    bool none_left = false;
    while (true) {
        const auto entries = list_processes();
        std::set<pid_t> seeds;
        for (const auto& e : entries) {
            if (e.pid <= 1 || e.pid == self) continue;
            // The leader's number names its session and group for as long as it is unreaped.
            if (leader && (e.pid == *leader || e.session == *leader || e.pgrp == *leader)) {
                seeds.insert(e.pid);
            } else if (!gone(e) && e.start_ticks >= created_ticks_) {
                if (auto env = read_environ(e.pid); env && has_entry(*env, entry)) seeds.insert(e.pid);
            }
        }
        std::vector<UniqueFd*> signalled;
        for (const auto& member : with_descendants(entries, std::move(seeds))) {
            auto [it, fresh] = found.try_emplace(member.pid);
            if (fresh || !it->second) it->second = open_pidfd(member.pid);
            if (!it->second) continue;
            // The number still names the process that was read, not a later one.
            const auto now = read_process(member.pid);
            if (!now || now->start_ticks != member.start_ticks) {
                found.erase(it);
                continue;
            }
            if (gone(*now)) continue;
            if (signal_pidfd(it->second, SIGKILL)) signalled.push_back(&it->second);
        }
        if (signalled.empty()) {
            none_left = true;
            break;
        }
        // What they started before they died is found by the next look.
        wait_for_ends(std::move(signalled), deadline);
        if (Clock::now() >= deadline) break;
    }
    for (auto& [pid, pidfd] : found) reap_left_child(pidfd, pid);
    // What left the tree and cleared its tag is still in the job's group.
    if (cgroup_ && none_left) {
        empty_and_remove_cgroup(*cgroup_);
        reap_left_children();
    }
    if (none_left) ended_.store(true);
}

SysResult<void> keep_jobs(std::string owner) {
    if (owner.find(':') != std::string::npos || owner.find('\0') != std::string::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return std::unexpected(last_error());
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.owner = std::move(owner);
    if (!s.kept_once) {
        s.kept_once = true;
        const std::string instance = own_instance();
        s.cgroups = make_job_cgroups(instance);
        start_keeper(s, instance);
    }
    if (s.reaper.joinable()) return {};
    s.stopping = false;
    try {
        s.reaper = std::thread(run_reaper);
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
    return {};
}

void stop_keeping_jobs() {
    auto& s = state();
    std::thread reaper;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        s.owner.clear();
        reaper = std::move(s.reaper);
    }
    s.wake.notify_all();
    if (reaper.joinable()) reaper.join();
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

std::optional<fs::path> job_cgroups_folder() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.cgroups;
}

void end_all_jobs() {
    auto& s = state();
    std::vector<std::shared_ptr<Job>> live;
    {
        std::lock_guard lock(s.mutex);
        for (const auto& weak : s.jobs)
            if (auto job = weak.lock()) live.push_back(std::move(job));
    }
    for (const auto& job : live) job->end(std::nullopt);
}

std::size_t end_left_jobs() {
    std::string owner;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        owner = s.owner;
    }
    if (owner.empty()) return 0;
    const std::string own = own_instance();
    const uid_t uid = ::geteuid();
    const pid_t self = ::getpid();
    const auto entries = list_processes();
    std::set<pid_t> seeds;
    for (const auto& e : entries) {
        if (e.pid <= 1 || e.pid == self || gone(e)) continue;
        struct stat st {};
        if (::stat(("/proc/" + std::to_string(e.pid)).c_str(), &st) != 0 || st.st_uid != uid) continue;
        const auto env = read_environ(e.pid);
        if (!env) continue;
        const auto value = first_value(*env, kJobVariable);
        if (!value) continue;
        // "<owner>:<pid>.<start>:<number>"
        const std::size_t first = value->find(':');
        const std::size_t last = value->rfind(':');
        if (first == std::string_view::npos || last == first || value->substr(0, first) != owner) continue;
        const std::string_view instance = value->substr(first + 1, last - first - 1);
        if (instance == own) continue;
        // A program that still runs ends its jobs itself.
        if (!instance_gone(instance)) continue;
        seeds.insert(e.pid);
    }
    std::size_t signalled = 0;
    for (const auto& member : with_descendants(entries, std::move(seeds))) {
        if (gone(member)) continue;
        const UniqueFd pidfd = open_pidfd(member.pid);
        if (!pidfd) continue;
        struct stat st {};
        const auto now = read_process(member.pid);
        if (!now || now->start_ticks != member.start_ticks ||
            ::stat(("/proc/" + std::to_string(member.pid)).c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        if (signal_pidfd(pidfd, SIGKILL)) ++signalled;
    }
    return signalled;
}

}  // namespace tarnwick::platform
