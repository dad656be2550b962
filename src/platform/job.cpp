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
    if (none_left) ended_.store(true);
}

SysResult<void> keep_jobs(std::string owner) {
    if (owner.find(':') != std::string::npos || owner.find('\0') != std::string::npos)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return std::unexpected(last_error());
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.owner = std::move(owner);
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
        const std::size_t dot = instance.find('.');
        pid_t maker = 0;
        unsigned long long started = 0;
        if (dot == std::string_view::npos ||
            std::from_chars(instance.data(), instance.data() + dot, maker).ec != std::errc() ||
            std::from_chars(instance.data() + dot + 1, instance.data() + instance.size(), started).ec !=
                std::errc())
            continue;
        // A program that still runs ends its jobs itself.
        if (const auto running = read_process(maker);
            running && !gone(*running) && running->start_ticks == started)
            continue;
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
