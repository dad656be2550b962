// Jobs: a program we start and every process it starts, ended together however they left its group
// or session (setsid, a double fork, a hang-up ignored). Our stand-in for a kill-on-close job object.
//
// A job's processes are the ones whose environment carries its tag (kJobVariable, set in the
// leader's environment and inherited by all it starts, setsid or not), those of the leader's session
// and group while the leader is unreaped, and every descendant of any of them. This program is the
// reaper of what its children leave (PR_SET_CHILD_SUBREAPER), so what a job leaves when its leader
// ends comes to us, is ended here and reaped here.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/process.h"

namespace tarnwick::platform {

// The variable that marks a job's processes: "<owner>:<pid>.<start>:<number>", the owner naming the
// data folder, pid and start (clock ticks after boot) the program that made the job.
inline constexpr std::string_view kJobVariable = "TARNWICK_JOB";

class Job {
public:
    // A new job of this program. Its tag goes into the environment of the program it is made for
    // (SpawnOptions::job, PtyCommand::job), whose Child then holds it.
    static std::shared_ptr<Job> create();
    // Kill-on-close: a job nobody holds any more is ended.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The environment entry that marks the job's processes.
    std::pair<std::string, std::string> tag() const { return {std::string(kJobVariable), value_}; }
    // The job's own control group (cgroup v2), when the system gives this program one to divide:
    // its `cgroup.procs`, opened for a child to write "0" into before it runs its program, so that
    // the child and all it starts stay in the group whatever they do to their session, group or
    // environment. Invalid without one.
    UniqueFd open_cgroup_procs() const;
    const std::optional<fs::path>& cgroup() const { return cgroup_; }

    // SIGKILL to every process of the job, and again to what they start meanwhile, until none runs
    // (5 s at most: a process stuck in the kernel is given up on); then those of them that came to
    // this process are reaped. `leader`: the leader's pid while it is unreaped, so that its number
    // names its session and group; the caller keeps it unreaped meanwhile. Once none was left, later
    // calls do nothing.
    void end(std::optional<pid_t> leader);
    bool ended() const { return ended_.load(); }

private:
    explicit Job(std::string value);

    std::string value_;
    std::optional<fs::path> cgroup_;
    unsigned long long created_ticks_;
    std::mutex mutex_;
    std::atomic<bool> ended_{false};
};

// Makes this process the reaper of what its children leave and starts the thread that reaps those
// that end (every 2 s; reap_left_children). `owner` (no ':') names the data folder in the jobs'
// tags, so that a later start over the same folder finds what a crash left. Once per process,
// before any child starts; again after stop_keeping_jobs.
//
// The first call also starts the keeper: a process of its own that waits on a pipe only this
// program holds, so that when the program ends in any way (kill -9 included) it ends what the jobs
// left: every process in the jobs' control groups (cgroup.kill), then every process tagged with
// this program's jobs and their descendants. The jobs' groups lie in a group of this program's own
// below the one it runs in, when the system lets it make one (cgroup v2 mounted and writable, as
// for root or a delegated user service); the groups a program that is gone left there are emptied
// and removed.
SysResult<void> keep_jobs(std::string owner);

// Where this program's jobs get their control groups; none when the system offers none.
std::optional<fs::path> job_cgroups_folder();
// The reaper thread stopped and the subreaper attribute dropped (a test that is done with them).
void stop_keeping_jobs();

// Every job not yet ended, ended (the program's exit).
void end_all_jobs();

// Processes of this user whose tag names our owner and a program that no longer runs: what the jobs
// of a program that crashed left. Ended; answers how many were signalled. Nothing without an owner.
std::size_t end_left_jobs();

}  // namespace tarnwick::platform
