// The one way the program starts git (and gh): `git -C <folder> ...` with an environment that cannot
// point git at another repository, run in one of four ways, plus the process-wide table of
// per-repository locks that serialises changing operations on one repository.
//
// Every run carries a short English "what" text naming the step ("reading HEAD"); it appears in the
// error: "could not run git (<what>): <system error>" when git cannot start, "<what>: <stderr>" when
// git fails. Both are AppError kind gitError ("git error: " + text). Runs block until git exits;
// there is no time-out and no run ever prompts for credentials.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/process.h"

namespace tarnwick::git {

namespace fs = std::filesystem;

// One change to the child's environment: set to a value, or removed when there is none. Changes
// apply in order over the program's own environment.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
};

// A prepared command: the program ("git", or "gh" for the pull-request step), its arguments and the
// changes to its environment. git_command fills in "-C" and the folder.
struct GitCommand {
    std::string program = "git";
    std::vector<std::string> args;
    std::vector<EnvChange> env;
    // The child's working folder; none keeps ours (git itself is given -C).
    std::optional<fs::path> cwd;
    // The folder of a git that is not trusted there: its arguments get untrusted_arguments when it
    // starts.
    std::optional<fs::path> untrusted;

    GitCommand& arg(std::string value);
    GitCommand& args_from(const std::vector<std::string>& values);
    GitCommand& set_env(std::string name, std::string value);
    GitCommand& remove_env(std::string name);
};

// A run that answers its exit status rather than failing. text is standard output and standard
// error, each lossy UTF-8 and trimmed, joined by one line feed, empty parts skipped.
struct GitCapture {
    std::string text;
    int code = 0;
    bool success = false;
};

// Yes, no, or unknown (git could not start or gave an exit code the question does not expect).
// Kept three-way: callers differ in what they make of unknown.
enum class OptionalBool { yes, no, unknown };

// Which git every run starts: the path the bound source answers (the version-control settings' git
// path), else `git` from PATH. The source is asked on each run, so a changed setting counts at once.
using GitPathSource = std::function<std::optional<fs::path>()>;
void set_git_path_source(GitPathSource source);
// The source's answer; none when unbound, blank or none.
std::optional<fs::path> configured_git();
// configured_git() as the program to start, else "git".
std::string git_program();

// Whether a folder's repository may run its own programs while git only reads it: bound by the
// assembly to the trusted folders of the preferences. Unbound, nothing is trusted.
using TrustTest = std::function<bool(const fs::path& folder)>;
void set_trust_test(TrustTest test);
// The test of the folder itself, or of the folder its trust comes from (trust_folder_of).
bool folder_trusted(const fs::path& folder);
// The folder whose trust covers a repository folder: the main checkout of a linked worktree (its
// `.git` file names a folder below the main one's git folder); else the top of the checkout that
// holds the folder; else the folder. Only files are read; git is not run.
fs::path trust_folder_of(const fs::path& folder);

// What every git's environment gets in `folder`: GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE,
// GIT_COMMON_DIR and GIT_OBJECT_DIRECTORY removed, so nothing points it at another repository; and
// while the folder is untrusted, configuration that keeps every program the repository names from
// running (git/untrusted.h). Given through the environment, so every command line stays as its
// caller wrote it (but for `--no-ext-diff`, which a prepared command's start adds).
std::vector<EnvChange> git_environment(const fs::path& folder);
// The same for a folder whose trust the caller has asked already.
std::vector<EnvChange> git_environment(const fs::path& folder, bool trusted);
// The changes applied in order over a spawn's environment, the later change of a name winning.
void apply_env_changes(platform::ChildEnv& env, const std::vector<EnvChange>& changes);

// The capture of a finished child's output and exit code.
GitCapture process_failure_text(std::string_view out, std::string_view err, int code);

// <git_program()> -C <folder>, as given, with the git_environment of the folder.
GitCommand git_command(const fs::path& folder);
// git_command with the arguments appended, each one argument (never split or quoted).
GitCommand git_command_args(const fs::path& folder, const std::vector<std::string>& args);

// Standard output (lossy UTF-8, not trimmed) when git exits 0; gitError otherwise.
Result<std::string> run_git_output(const GitCommand& command, std::string_view what);
// The same with git's bytes, for output that names files (-z) whose names may not be UTF-8.
Result<std::string> run_git_output_bytes(const GitCommand& command, std::string_view what);
// run_git_output of git_command_args.
Result<std::string> run_git_args(const fs::path& folder, const std::vector<std::string>& args,
                                 std::string_view what);
// Without prompts; the capture whatever the exit code. gitError only when git cannot start.
Result<GitCapture> run_git_capture(const fs::path& folder, const std::vector<std::string>& args,
                                   std::string_view what);
// The same for a prepared command (one that needs environment changes of its own).
Result<GitCapture> run_command_capture(const GitCommand& command, std::string_view what);
// Without prompts (git and gh); `program` names the program in messages. Every text returned has
// the secrets masked. Success: masked, trimmed stdout and stderr joined by a line feed. Failure:
// gitError "<what>: " + stderr, or stdout when stderr is empty.
Result<std::string> run_noninteractive(const GitCommand& command, std::string_view program,
                                       std::string_view what, const std::vector<std::string>& secrets);
// run_noninteractive with program "git", output dropped, no lock.
Result<void> run_git_checked(const GitCommand& command, std::string_view what,
                             const std::vector<std::string>& secrets);
// run_noninteractive while holding repo_lock(folder).
Result<void> run_git_network_locked(const fs::path& folder, const GitCommand& command,
                                    std::string_view program, std::string_view what,
                                    const std::vector<std::string>& secrets);
// Without prompts; hands every piece of output (at most 8192 bytes, lossy UTF-8, the two streams
// interleaved in the order read) to `handler` on the calling thread as it arrives. Answers git's
// exit code.
Result<int> run_git_streamed(const GitCommand& command, std::string_view what,
                             const std::function<void(std::string)>& handler);

// Runs the command to its end with no standard input, both outputs read: the finished child's
// output and exit status, or why it could not start. For queries that read the exit code themselves.
platform::SysResult<platform::Output> run_git_process(const GitCommand& command);

// True only when git started and exited 0.
bool git_exits_zero(const fs::path& folder, const std::vector<std::string>& args);
// Yes on exit 0, no on exit 1, unknown otherwise.
OptionalBool git_exit_test(const fs::path& folder, const std::vector<std::string>& args);

// The lock of a repository folder, shared by every caller that names the same folder. Lock it for
// the whole operation; take at most one at a time. The entry lives until the process ends.
std::shared_ptr<std::mutex> repo_lock(const fs::path& folder);
// The key a folder is locked under: '\' and '/' both separate, repeated separators, "." parts and a
// trailing separator do not count, a drive letter's case does not count; nothing is resolved.
std::string repo_lock_key(std::string_view folder);
// How many locked runs have found their folder's lock held and waited for it, for a test to see a
// run waiting.
std::uint64_t repo_lock_waits();
// Locks a repository's lock, counted in repo_lock_waits when another caller holds it.
std::unique_lock<std::mutex> lock_repo(std::mutex& lock);

// A value that git could read as an option: refused before it reaches a command line.
bool looks_like_option(std::string_view value);

// The platform's spawn options of a command: argv, and the environment changes with the later change
// of a name winning (the platform applies every set before every removal); stdin null, output piped.
platform::SpawnOptions spawn_options(const GitCommand& command);

}  // namespace tarnwick::git
