/*
 * Prepares git commands, runs them as child processes and turns the outcome into text, exit codes
 * or errors. Preparing a command fixes the program, the folder and the answer on trust;
 * spawn_options later turns it into what the platform starts, both for captured runs and for the
 * streamed one. The process-wide state is two callbacks guarded by policy_lock, a table of one
 * mutex per folder key, and a counter of waits. Only run_git_network_locked takes a folder's mutex
 * by itself; around other runs the caller must hold it where operations have to be serialised.
 */
#include "git/runner.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <thread>

#include <unistd.h>

#include "core/try.h"
#include "core/utf8.h"
#include "git/text.h"
#include "git/untrusted.h"
#include "platform/process.h"

namespace tarnwick::git {
namespace {

// Without prompts: no terminal prompt, no credential-manager dialog, no askpass program.
void no_prompts(GitCommand& command) {
    // Appended after the changes the command already carries, these win over an earlier change of
    // the same name, because apply_env_changes lets the last one count.
    command.set_env("GIT_TERMINAL_PROMPT", "0");
    command.set_env("GCM_INTERACTIVE", "never");
    command.remove_env("GIT_ASKPASS");
    command.remove_env("SSH_ASKPASS");
}

std::string start_failure(std::string_view program, std::string_view what, const std::error_code& ec) {
    return "could not run " + std::string(program) + " (" + std::string(what) + "): " + ec.message();
}

std::string joined_nonempty(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    return std::string(a) + "\n" + std::string(b);
}

}  // namespace

namespace {

// Guards the two callbacks below, and is held only while one is copied or replaced, not while it
// runs.
std::mutex policy_lock;
GitPathSource git_path_source;
TrustTest trust_test;

// The git folder a `.git` file names ("gitdir: <path>", relative to the checkout), else none.
std::optional<fs::path> linked_git_dir(const fs::path& checkout) {
    std::ifstream in(checkout / ".git");
    std::string line;
    // A first line over 4096 bytes is taken as no link at all.
    if (!in || !std::getline(in, line, '\n') || line.size() > 4096) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    constexpr std::string_view head = "gitdir: ";
    if (!line.starts_with(head)) return std::nullopt;
    fs::path dir = line.substr(head.size());
    // The result is not normalised: "gitdir: ../main/.git/worktrees/w1" in /src/wt gives
    // /src/wt/../main/.git/worktrees/w1.
    return dir.is_absolute() ? dir : checkout / dir;
}

}  // namespace

void set_git_path_source(GitPathSource source) {
    std::lock_guard guard(policy_lock);
    git_path_source = std::move(source);
}

std::optional<fs::path> configured_git() {
    GitPathSource source;
    {
        std::lock_guard guard(policy_lock);
        // The source is called on a copy after the lock is released; one that came back into these
        // functions would otherwise block on policy_lock.
        source = git_path_source;
    }
    if (!source) return std::nullopt;
    auto path = source();
    if (!path || path->empty()) return std::nullopt;
    return path;
}

std::string git_program() {
    auto path = configured_git();
    return path ? path->string() : std::string("git");
}

void set_trust_test(TrustTest test) {
    std::lock_guard guard(policy_lock);
    trust_test = std::move(test);
}

// Climbs from the folder to the first parent with a `.git` entry. A directory there makes that
// parent the answer; a file is followed through `commondir` to the main checkout. When the climb
// finds nothing, the folder itself is returned.
fs::path trust_folder_of(const fs::path& folder) {
    std::error_code ec;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        auto status = fs::symlink_status(at / ".git", ec);
        if (fs::is_directory(status)) return at;
        if (fs::is_regular_file(status)) {
            auto dir = linked_git_dir(at);
            if (!dir) return at;
            // A linked worktree's git folder holds `commondir`, the main git folder relative to it.
            std::ifstream in(*dir / "commondir");
            std::string common;
            // A `.git` file whose git folder has no commondir, as in a submodule, belongs to a
            // checkout that stands for itself.
            if (!in || !std::getline(in, common) || common.empty()) return at;
            fs::path main = fs::path(common).is_absolute() ? fs::path(common) : *dir / common;
            // With "../.." read in /src/main/.git/worktrees/w1, normalising gives
            // "/src/main/.git/". The trailing slash makes the file name empty, so one parent_path
            // drops it and the next yields /src/main. A common folder not called .git, as of a
            // bare repository, is returned itself.
            main = main.lexically_normal();
            if (main.filename().empty()) main = main.parent_path();
            return main.filename() == ".git" ? main.parent_path() : main;
        }
        // The parent of a root path is that root again, so without this break the climb would not
        // end; a relative path ends by becoming empty.
        if (at == at.root_path()) break;
    }
    return folder;
}

bool folder_trusted(const fs::path& folder) {
    TrustTest test;
    {
        std::lock_guard guard(policy_lock);
        test = trust_test;
    }
    if (!test) return false;
    // The folder's own answer comes first, so the file system is climbed only after a no, and the
    // test is not repeated when the climb leads back to the same folder.
    if (test(folder)) return true;
    auto covering = trust_folder_of(folder);
    return covering != folder && test(covering);
}

std::vector<EnvChange> git_environment(const fs::path& folder) {
    return git_environment(folder, folder_trusted(folder));
}

std::vector<EnvChange> git_environment(const fs::path& folder, bool trusted) {
    std::vector<EnvChange> env;
    // The removals go in first, so a change from untrusted_environment to one of these names would
    // win.
    for (auto name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY"})
        env.push_back({name, std::nullopt});
    if (!trusted)
        for (auto& change : untrusted_environment(folder)) env.push_back(std::move(change));
    return env;
}

void apply_env_changes(platform::ChildEnv& env, const std::vector<EnvChange>& changes) {
    for (const auto& change : changes) {
        // Each name is cleared from both lists before it is added to one. As the platform applies
        // sets before removals, removing A and then setting A=1 would otherwise end with A
        // removed.
        std::erase_if(env.set, [&](const auto& entry) { return entry.first == change.name; });
        std::erase(env.remove, change.name);
        if (change.value)
            env.set.emplace_back(change.name, *change.value);
        else
            env.remove.push_back(change.name);
    }
}

platform::SpawnOptions spawn_options(const GitCommand& command) {
    platform::SpawnOptions options;
    options.argv.push_back(command.program);
    // The arguments are rewritten on a copy at the start, so the ones a caller appended after
    // git_command are covered and command.args stays as written.
    const auto args =
        command.untrusted ? untrusted_arguments(*command.untrusted, command.args) : command.args;
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    apply_env_changes(options.env, command.env);
    options.cwd = command.cwd;
    // With null input, a child that reads standard input meets its end at once instead of waiting.
    options.in = platform::Stdio::null;
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    return options;
}

GitCommand& GitCommand::arg(std::string value) {
    args.push_back(std::move(value));
    return *this;
}

GitCommand& GitCommand::args_from(const std::vector<std::string>& values) {
    args.insert(args.end(), values.begin(), values.end());
    return *this;
}

GitCommand& GitCommand::set_env(std::string name, std::string value) {
    env.push_back({std::move(name), std::move(value)});
    return *this;
}

GitCommand& GitCommand::remove_env(std::string name) {
    env.push_back({std::move(name), std::nullopt});
    return *this;
}

GitCapture process_failure_text(std::string_view out, std::string_view err, int code) {
    // Each stream is trimmed before joining, so one holding only white space adds no stray line
    // feed.
    return {joined_nonempty(app::trim_unicode_space(app::to_valid_utf8(out)),
                            app::trim_unicode_space(app::to_valid_utf8(err))),
            code, code == 0};
}

GitCommand git_command(const fs::path& folder) {
    GitCommand command;
    command.program = git_program();
    command.arg("-C").arg(folder.string());
    // Trust is asked once, so the mark for the arguments and the environment rest on the same
    // answer. A prepared command keeps that answer even if the preference changes before it runs.
    const bool trusted = folder_trusted(folder);
    if (!trusted) command.untrusted = folder;
    command.env = git_environment(folder, trusted);
    return command;
}

GitCommand git_command_args(const fs::path& folder, const std::vector<std::string>& args) {
    // args_from returns a reference to the temporary command; the move takes its contents into the
    // result before the temporary is destroyed.
    return std::move(git_command(folder).args_from(args));
}

Result<std::string> run_git_output_bytes(const GitCommand& command, std::string_view what) {
    auto output = run_git_process(command);
    if (!output) return std::unexpected(errors::git_error(start_failure("git", what, output.error())));
    // Only standard error reaches the message here; whatever git printed to standard output before
    // failing is dropped.
    if (output->status.as_code() != 0)
        return std::unexpected(
            errors::git_error(std::string(what) + ": " +
                              std::string(app::trim_unicode_space(app::to_valid_utf8(output->err)))));
    return std::move(output->out);
}

Result<std::string> run_git_output(const GitCommand& command, std::string_view what) {
    auto out = TRY(run_git_output_bytes(command, what));
    return app::to_valid_utf8(out);
}

Result<std::string> run_git_args(const fs::path& folder, const std::vector<std::string>& args,
                                 std::string_view what) {
    return run_git_output(git_command_args(folder, args), what);
}

Result<GitCapture> run_git_capture(const fs::path& folder, const std::vector<std::string>& args,
                                   std::string_view what) {
    return run_command_capture(git_command_args(folder, args), what);
}

Result<GitCapture> run_command_capture(const GitCommand& prepared, std::string_view what) {
    GitCommand command = prepared;
    no_prompts(command);
    auto output = run_git_process(command);
    if (!output) return std::unexpected(errors::git_error(start_failure("git", what, output.error())));
    return process_failure_text(output->out, output->err, output->status.as_code());
}

Result<std::string> run_noninteractive(const GitCommand& prepared, std::string_view program,
                                       std::string_view what, const std::vector<std::string>& secrets) {
    GitCommand command = prepared;
    no_prompts(command);
    command.set_env("GH_PROMPT_DISABLED", "1");
    command.set_env("GH_NO_UPDATE_NOTIFIER", "1");
    auto output = run_git_process(command);
    if (!output)
        return std::unexpected(
            errors::git_error(mask_secrets(start_failure(program, what, output.error()), secrets)));
    // Both streams are masked before the exit code is looked at, so the success text and the error
    // text are built from masked parts alone.
    std::string out = mask_secrets(app::trim_unicode_space(app::to_valid_utf8(output->out)), secrets);
    std::string err = mask_secrets(app::trim_unicode_space(app::to_valid_utf8(output->err)), secrets);
    if (output->status.as_code() != 0)
        return std::unexpected(errors::git_error(std::string(what) + ": " + (err.empty() ? out : err)));
    return joined_nonempty(out, err);
}

Result<void> run_git_checked(const GitCommand& command, std::string_view what,
                             const std::vector<std::string>& secrets) {
    auto done = run_noninteractive(command, "git", what, secrets);
    if (!done) return std::unexpected(done.error());
    return {};
}

namespace {
std::atomic<std::uint64_t> repo_lock_waits_{0};
}  // namespace

std::uint64_t repo_lock_waits() { return repo_lock_waits_.load(); }

std::unique_lock<std::mutex> lock_repo(std::mutex& lock) {
    std::unique_lock held(lock, std::try_to_lock);
    if (!held) {
        // Counted before blocking, so another thread can see the waiter while it still waits.
        repo_lock_waits_.fetch_add(1);
        held.lock();
    }
    return held;
}

Result<void> run_git_network_locked(const fs::path& folder, const GitCommand& command,
                                    std::string_view program, std::string_view what,
                                    const std::vector<std::string>& secrets) {
    auto lock = repo_lock(folder);
    // Held until the run has ended. The caller must not hold this folder's lock already, since the
    // mutex is not recursive.
    auto held = lock_repo(*lock);
    auto done = run_noninteractive(command, program, what, secrets);
    if (!done) return std::unexpected(done.error());
    return {};
}

// Two reader threads move the pipes' output into one queue, which the calling thread empties into
// the handler. Reading both pipes at the same time keeps git from stalling on a full one while the
// other is being waited for.
Result<int> run_git_streamed(const GitCommand& prepared, std::string_view what,
                             const std::function<void(std::string)>& handler) {
    GitCommand command = prepared;
    no_prompts(command);
    auto process = platform::spawn_process(spawn_options(command));
    if (!process) return std::unexpected(errors::git_error(start_failure("git", what, process.error())));

    // One channel for both pipes; each reader owns its pipe, is one sender, and closes it when its
    // stream ends.
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::string> chunks;
    // Counts the readers still running, under lock; 0 tells the consumer that no further chunk can
    // come.
    int open_senders = 2;
    auto reader = [&](platform::UniqueFd pipe) {
        char buffer[8192];
        for (;;) {
            ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // End of stream and a read error other than EINTR both end the reader in the same way.
            if (got <= 0) break;
            std::lock_guard guard(lock);
            chunks.emplace_back(buffer, static_cast<std::size_t>(got));
            ready.notify_one();
        }
        pipe.reset();
        std::lock_guard guard(lock);
        --open_senders;
        ready.notify_one();
    };
    // The threads are declared after the state they use by reference, so their joining destructors
    // run before that state is destroyed.
    std::jthread out_reader(reader, std::move(process->stdout_pipe()));
    std::jthread err_reader(reader, std::move(process->stderr_pipe()));

    for (;;) {
        std::unique_lock guard(lock);
        ready.wait(guard, [&] { return !chunks.empty() || open_senders == 0; });
        // An empty queue after the wait means both readers have finished; chunks still queued at
        // that point are handed out first.
        if (chunks.empty()) break;
        std::string chunk = std::move(chunks.front());
        chunks.pop_front();
        // The handler runs without the lock, so a slow one does not hold up the readers; the queue
        // has no limit and grows meanwhile.
        guard.unlock();
        try {
            handler(app::to_valid_utf8(chunk));
        } catch (...) {
            // The readers run to the end of their streams; the child is reaped, not left a zombie.
            out_reader.join();
            err_reader.join();
            ignore_failure(process->wait(),
                           "the child is reaped; the handler's exception is what is passed on");
            throw;
        }
    }
    out_reader.join();
    err_reader.join();
    auto status = process->wait();
    if (!status)
        return std::unexpected(errors::git_error("could not wait for git (" + std::string(what) +
                                                 "): " + status.error().message()));
    return status->as_code();
}

platform::SysResult<platform::Output> run_git_process(const GitCommand& command) {
    return platform::run_and_capture(spawn_options(command));
}

// A git that could not start counts as false here; use git_exit_test where that must be told apart
// from a plain no.
bool git_exits_zero(const fs::path& folder, const std::vector<std::string>& args) {
    auto output = run_git_process(git_command_args(folder, args));
    return output && output->status.as_code() == 0;
}

OptionalBool git_exit_test(const fs::path& folder, const std::vector<std::string>& args) {
    auto output = run_git_process(git_command_args(folder, args));
    if (!output) return OptionalBool::unknown;
    if (output->status.as_code() == 0) return OptionalBool::yes;
    if (output->status.as_code() == 1) return OptionalBool::no;
    // Any other code, such as git's 128 for a fatal error, is no answer to the question.
    return OptionalBool::unknown;
}

// Works on the text alone: "c:\src\.\app\" becomes "C:/src/app". Since ".." and links are not
// resolved, two spellings such as /a/b/../c and /a/c get different keys, and so different locks.
std::string repo_lock_key(std::string_view folder) {
    std::string prefix;
    std::string_view rest = folder;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43).
        prefix = {static_cast<char>(rest[0] & ~0x20), ':'};
        rest.remove_prefix(2);
    }
    auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    std::string key = prefix;
    // The leading separator is kept, so "/a" and "a" stay different keys.
    if (!rest.empty() && is_separator(rest.front())) key += '/';
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        auto part = rest.substr(0, end);
        if (!part.empty() && part != ".") parts.push_back(part);
        // Steps over the separator as well, except at the end of the text, where there is none to
        // remove.
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) key += '/';
        key += parts[i];
    }
    return key;
}

std::shared_ptr<std::mutex> repo_lock(const fs::path& folder) {
    static std::mutex table_lock;
    static std::map<std::string, std::shared_ptr<std::mutex>> table;
    std::string key = repo_lock_key(folder.string());
    // Covers only the lookup. The returned mutex is locked by the caller afterwards, so waiting
    // for one repository does not block lookups for others.
    std::lock_guard guard(table_lock);
    auto& entry = table[key];
    if (!entry) entry = std::make_shared<std::mutex>();
    return entry;
}

bool looks_like_option(std::string_view value) { return value.starts_with('-'); }

}  // namespace tarnwick::git
