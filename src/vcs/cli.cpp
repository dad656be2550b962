/*
 * Starts the git command line for the rest of the program and turns its failures into typed
 * errors. base_command prepares the options and environment for the three ways to run: run_git
 * collects all output, run_git_cancellable does so while watching for a cancel, and
 * run_git_streaming passes on lines as they arrive. Each started process stands in a shared
 * registry under the window label of the thread that started it, so that label has to be set on
 * the thread before the run. A failing exit is classified from git's English text, which the
 * forced C locale keeps stable.
 */
#include "vcs/cli.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/editor_error.h"
#include "core/utf8.h"
#include "git/runner.h"
#include "git/untrusted.h"
#include "platform/process.h"
#include "platform/process_lookup.h"

namespace tarnwick::vcs {
namespace {

using namespace std::chrono_literals;

std::mutex registry_lock;
// Process id and window label of each git now running, guarded by registry_lock. An entry without
// a label was started on a thread that had none set.
std::vector<std::pair<std::int32_t, std::optional<std::string>>> registry;

// Guards only the provider pointer. Runs copy it under a shared lock, and set_askpass_provider
// replaces it under an exclusive one.
std::shared_mutex askpass_lock;
std::shared_ptr<AskpassProvider> askpass_provider;
std::atomic<std::uint64_t> askpass_counter{1};

// Belongs to the thread, so a worker thread does not inherit it: the label must be set on the very
// thread that calls into git.
thread_local std::optional<std::string> current_window_label;

// Reads the label of the calling thread, which is why Registered is built by the thread that
// started git and not by a pipe reader.
void register_git(std::int32_t pid) {
    std::lock_guard guard(registry_lock);
    registry.emplace_back(pid, current_window_label);
}

void unregister_git(std::int32_t pid) {
    std::lock_guard guard(registry_lock);
    std::erase_if(registry, [&](const auto& entry) { return entry.first == pid; });
}

// The registry entry of one started git, removed on every way out.
struct Registered {
    std::int32_t pid;
    explicit Registered(std::int32_t p) : pid(p) { register_git(pid); }
    ~Registered() { unregister_git(pid); }
};

std::string trimmed(std::string_view bytes) {
    return std::string(app::trim_unicode_space(app::to_valid_utf8(bytes)));
}

// Tests the six ASCII space characters directly, so the answer does not depend on the locale and
// bytes of a multi-byte character are not taken for spaces.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string rtrim(std::string text) {
    while (!text.empty() && ascii_space(text.back())) text.pop_back();
    return text;
}

// The fixed options and environment; `program` is find_git's answer.
Result<platform::SpawnOptions> base_command(const fs::path& cwd, const std::vector<std::string>& args,
                                            const EnvPairs& env) {
    auto git = find_git();
    if (!git) return std::unexpected(git.error());
    platform::SpawnOptions options;
    // An untrusted folder's git runs none of the programs its repository names.
    const bool trusted = git::folder_trusted(cwd);
    // The -c settings have to stand before the subcommand. They make git print non-ASCII paths as
    // they are instead of as quoted octal escapes, and keep colour codes out of text that is
    // parsed.
    options.argv = {git->string(), "-c", "core.quotepath=off", "-c", "color.ui=false"};
    const auto guarded = trusted ? args : git::untrusted_arguments(cwd, args);
    options.argv.insert(options.argv.end(), guarded.begin(), guarded.end());
    options.cwd = cwd;
    // With a session of its own git also leads its own process group, so the cancel paths can end
    // it together with the helpers it started.
    options.new_session = true;
    // Git must not wait for a person here: terminal prompts are off, the pager is cat, and the
    // editor is true, which exits at once and so accepts the prepared text. The C locale keeps
    // messages in the English that is_index_lock_busy and classify_git_failure look for.
    options.env.set = {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"},        {"LANG", "C"},
                       {"GIT_PAGER", "cat"},         {"GIT_EDITOR", "true"}, {"GIT_SEQUENCE_EDITOR", "true"}};
    git::apply_env_changes(options.env, git::git_environment(cwd, trusted));
    // The caller's pairs are applied last, after the fixed values and those for the folder.
    for (const auto& [name, value] : env) git::apply_env_changes(options.env, {{name, value}});
    return options;
}

// A folder that is gone fails the start as git missing would: the folder is what is named.
AppError spawn_failure(const std::error_code& ec, const std::optional<fs::path>& cwd) {
    // The system gives the same code for a missing program and a missing working folder, so the
    // folder is tested to tell them apart. If it is there, git itself could not be found, which is
    // Unavailable and not NotFound.
    if (ec == std::errc::no_such_file_or_directory) {
        std::error_code missing;
        if (cwd && !fs::is_directory(*cwd, missing))
            return vcs_error("the folder " + app::to_valid_utf8(cwd->native()) +
                                 " does not exist: it was removed or moved",
                             VcsErrorKind::NotFound);
        return vcs_error("could not run git: " + ec.message(), VcsErrorKind::Unavailable);
    }
    return from_system_error(ec);
}

AppError cancelled() { return vcs_error("cancelled", VcsErrorKind::Cancelled); }

// Reads a pipe to its end, straight into the string's own room (a diff of a big file is megabytes:
// a copy through a small buffer, and a read per 8 KiB, cost as much as a tenth of git's own time).
void read_all(platform::UniqueFd& fd, std::string& into) {
    constexpr std::size_t kChunk = 64 * 1024;
    for (;;) {
        const std::size_t at = into.size();
        ssize_t got = 0;
        // The callback returns the length the string really gets: the old length plus the bytes
        // read. A read that fails or meets the end adds 0, so the extra 64 KiB of room never shows
        // up as content.
        into.resize_and_overwrite(at + kChunk, [&](char* data, std::size_t) {
            got = ::read(fd.get(), data + at, kChunk);
            return at + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
        });
        // A signal can interrupt a read without anything being wrong with the pipe, so the read is
        // repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
    }
    fd.reset();
}

std::optional<int> exit_code(const platform::ExitStatus& status) { return status.code; }

// One complete run with both outputs collected. Input, standard output and standard error are
// served at the same time, because a pipe holds only a limited amount: if one were drained after
// the other, git could block on the full one while this side waits for the other to end.
Result<GitOutput> run_once(const platform::SpawnOptions& prepared, std::optional<std::string_view> input) {
    platform::SpawnOptions options = prepared;
    // Without input git gets the null device, so a command that reads standard input meets its end
    // at once.
    options.in = input ? platform::Stdio::pipe : platform::Stdio::null;
    auto process = platform::spawn_process(options);
    if (!process) return std::unexpected(spawn_failure(process.error(), options.cwd));
    Registered registered(process->pid());
    std::jthread writer;
    if (input) {
        // The thread owns the pipe end and a copy of the data. The pipe closes when the thread's
        // function object goes, and that tells git the input is complete.
        writer = std::jthread([fd = std::move(process->stdin_pipe()), data = std::string(*input)]() mutable {
            platform::write_all_to_pipe(fd.get(), data);  // false: git exited early
        });
    }
    GitOutput output;
    // The two readers fill different strings of output, so they need no lock; the join below makes
    // err ready to use.
    std::jthread err_reader([&] { read_all(process->stderr_pipe(), output.err); });
    read_all(process->stdout_pipe(), output.out);
    err_reader.join();
    auto status = process->wait();
    // Joined after the wait, since a writer stuck on a git that stopped reading is let go when git
    // exits and its end of the pipe closes.
    if (writer.joinable()) writer.join();
    if (!status) return std::unexpected(from_system_error(status.error()));
    output.code = exit_code(*status);
    return output;
}

// Without a newline, find gives npos and substr takes the whole text. A carriage return left by a
// CRLF ending is dropped.
std::string first_line(std::string_view text) {
    auto end = text.find('\n');
    std::string line = app::to_valid_utf8(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Used when the failure text of a streamed run is put together. Progress lines still reach the
// caller's line sink, but would bury the reason in an error message.
bool is_progress_line(std::string_view line) {
    static constexpr std::string_view prefixes[] = {
        "Counting objects", "Compressing objects", "Enumerating objects", "Receiving objects",
        "Resolving deltas", "Writing objects",     "Delta compression",   "Unpacking objects",
        "remote: Counting", "remote: Compressing", "remote: Enumerating", "remote: Total"};
    for (auto prefix : prefixes)
        if (line.starts_with(prefix)) return true;
    return false;
}

bool is_http_scheme(std::string_view scheme) {
    std::string lower;
    for (char c : scheme) lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    return lower == "http" || lower == "https";
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
}

// Releases the askpass command on every way out of a streamed run.
struct AskpassLease {
    // Shared ownership keeps the provider alive until the run has reported back, even if
    // set_askpass_provider replaces it meanwhile.
    std::shared_ptr<AskpassProvider> provider;
    std::uint64_t id = 0;
    bool success = false;
    std::string tail;
    ~AskpassLease() {
        if (provider) provider->command_finished(id, success, tail);
    }
};

}  // namespace

// Cancelled has no vcs error of its own: it travels as an editor failure of kind editor_cancelled,
// and failure_kind turns it back. Failed leaves the switch and becomes a git error. A new kind
// needs a case here and in failure_kind.
AppError vcs_error(std::string message, VcsErrorKind kind) {
    switch (kind) {
        case VcsErrorKind::Cancelled: {
            editor::EditorError cancel;
            cancel.kind = editor::EditorErrorKind::editor_cancelled;
            cancel.message = std::move(message);
            return errors::editor_failure(std::move(cancel));
        }
        case VcsErrorKind::NotFound:
            return errors::vcs_not_found(std::move(message));
        case VcsErrorKind::AlreadyExists:
            return errors::vcs_already_exists(std::move(message));
        case VcsErrorKind::PermissionDenied:
            return errors::vcs_permission_denied(std::move(message));
        case VcsErrorKind::InvalidInput:
            return errors::vcs_invalid_input(std::move(message));
        case VcsErrorKind::Unavailable:
            return errors::vcs_unavailable(std::move(message));
        case VcsErrorKind::Io:
            return errors::vcs_io(std::move(message));
        case VcsErrorKind::Failed:
            break;
    }
    return errors::git_error(std::move(message));
}

// Gives the bare message from the error's first field. The listed kinds must carry a string there,
// and an editor failure a pointer to its record, because std::get throws on another type.
std::string failure_text(const AppError& error) {
    switch (error.kind()) {
        case ErrorKind::vcs_not_found:
        case ErrorKind::vcs_already_exists:
        case ErrorKind::vcs_permission_denied:
        case ErrorKind::vcs_invalid_input:
        case ErrorKind::vcs_unavailable:
        case ErrorKind::vcs_io:
        case ErrorKind::git_error:
            return std::get<std::string>(error.fields().front());
        case ErrorKind::editor_failure:
            return std::get<std::shared_ptr<const editor::EditorError>>(error.fields().front())->message;
        default:
            return error.message();
    }
}

// The way back from vcs_error. Errors made elsewhere, and editor failures other than a cancel,
// count as Failed.
VcsErrorKind failure_kind(const AppError& error) {
    switch (error.kind()) {
        case ErrorKind::vcs_not_found:
            return VcsErrorKind::NotFound;
        case ErrorKind::vcs_already_exists:
            return VcsErrorKind::AlreadyExists;
        case ErrorKind::vcs_permission_denied:
            return VcsErrorKind::PermissionDenied;
        case ErrorKind::vcs_invalid_input:
            return VcsErrorKind::InvalidInput;
        case ErrorKind::vcs_unavailable:
            return VcsErrorKind::Unavailable;
        case ErrorKind::vcs_io:
            return VcsErrorKind::Io;
        case ErrorKind::editor_failure:
            if (std::get<std::shared_ptr<const editor::EditorError>>(error.fields().front())->kind ==
                editor::EditorErrorKind::editor_cancelled)
                return VcsErrorKind::Cancelled;
            return VcsErrorKind::Failed;
        default:
            return VcsErrorKind::Failed;
    }
}

// Codes without a match stay Io. Both "permission denied" and "operation not permitted" become
// PermissionDenied.
AppError from_system_error(const std::error_code& ec) {
    VcsErrorKind kind = VcsErrorKind::Io;
    if (ec == std::errc::no_such_file_or_directory)
        kind = VcsErrorKind::NotFound;
    else if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        kind = VcsErrorKind::PermissionDenied;
    else if (ec == std::errc::file_exists)
        kind = VcsErrorKind::AlreadyExists;
    else if (ec == std::errc::invalid_argument)
        kind = VcsErrorKind::InvalidInput;
    return vcs_error(ec.message(), kind);
}

AppError request_cancelled() { return vcs_error("the request was cancelled", VcsErrorKind::Cancelled); }

// A streamed run already under way keeps the provider it copied; the new one serves runs started
// afterwards.
void set_askpass_provider(std::shared_ptr<AskpassProvider> provider) {
    std::unique_lock guard(askpass_lock);
    askpass_provider = std::move(provider);
}

std::optional<fs::path> git_on_path() { return platform::find_program_on_path("git"); }

// A configured path wins over PATH and is returned without a test, so a wrong one shows up only
// when the process is started.
Result<fs::path> find_git() {
    if (auto configured = git::configured_git()) return *configured;
    if (auto found = git_on_path()) return *found;
    return std::unexpected(vcs_error("git executable not found; install git and make sure it is on PATH",
                                     VcsErrorKind::Unavailable));
}

void set_git_executable(std::optional<fs::path> path) {
    if (!path) return git::set_git_path_source({});
    git::set_git_path_source([path] { return path; });
}

// Passes on the function itself, not the path it would answer now.
void use_configured_git(const std::function<std::optional<fs::path>()>& configured) {
    git::set_git_path_source(configured);
}

// Asks a program for its version, the given one or, for none or an empty path, find_git's answer.
// It skips base_command, as no repository or folder is involved. A program that cannot be run
// gives Unavailable; one that runs but is not git gives InvalidInput.
Result<std::string> probe_git_version(const std::optional<fs::path>& git) {
    fs::path program;
    if (git && !git->empty()) {
        program = *git;
    } else {
        auto found = find_git();
        if (!found) return std::unexpected(found.error());
        program = *found;
    }
    platform::SpawnOptions options;
    options.argv = {program.string(), "--version"};
    options.env.set = {{"LC_ALL", "C"}};
    options.new_session = true;
    auto output = platform::run_and_capture(options);
    if (!output)
        return std::unexpected(vcs_error("cannot run " + program.string() + ": " + output.error().message(),
                                         VcsErrorKind::Unavailable));
    std::string out = trimmed(output->out);
    // The exit code alone is not enough, because another program may accept --version too; the
    // text has to begin as git's does.
    if (output->status.code == 0 && out.starts_with("git version")) return out;
    std::string message = program.string() + " is not a git executable";
    if (std::string err = trimmed(output->err); !err.empty()) message += ": " + err;
    return std::unexpected(vcs_error(message, VcsErrorKind::InvalidInput));
}

// Tells whether a run failed only because another process held the index lock, so that run_git may
// repeat it. The test is narrow on purpose of repeating: one of four subcommands, no interactive
// or --soft option before --, exit code 128, nothing on standard output, and the exact lock
// message first on standard error.
bool is_index_lock_busy(const std::vector<std::string>& args, const GitOutput& output) {
    std::size_t first = 0;
    // With --literal-pathspecs, add, --, a the subcommand is at index 1; without the option it is
    // at index 0.
    if (!args.empty() && args[0] == "--literal-pathspecs") first = 1;
    if (first >= args.size()) return false;
    const auto& sub = args[first];
    if (sub != "rm" && sub != "add" && sub != "reset" && sub != "switch") return false;
    for (std::size_t i = first + 1; i < args.size() && args[i] != "--"; ++i) {
        const auto& a = args[i];
        if (a == "-p" || a == "-i" || a == "-e" || a == "--edit" || a == "--soft" || a == "--patch" ||
            a == "--interactive")
            return false;
    }
    if (output.code != 128 || !output.out.empty()) return false;
    std::string line = first_line(output.err);
    constexpr std::string_view head = "fatal: Unable to create '";
    constexpr std::string_view tail = "': File exists.";
    // The prefix ends and the suffix begins with a quote, so a line of 39 characters could match
    // both by sharing it. They are 25 and 15 long, and asking for at least 40 keeps the length
    // computed below from wrapping around.
    if (!line.starts_with(head) || !line.ends_with(tail) || line.size() < head.size() + tail.size())
        return false;
    std::string_view path =
        std::string_view(line).substr(head.size(), line.size() - head.size() - tail.size());
    // Only the index lock counts; a lock on a reference or another file gives the same message
    // with a different path.
    return path.ends_with("/index.lock") || path.ends_with("\\index.lock");
}

Result<platform::SpawnOptions> git_spawn_options(const fs::path& cwd, const std::vector<std::string>& args,
                                                 const EnvPairs& env) {
    return base_command(cwd, args, env);
}

namespace {
// Counts the runs that found the index locked, once for each run and not once for each retry.
std::atomic<std::uint64_t> index_lock_waits_{0};
}  // namespace

std::uint64_t index_lock_waits() { return index_lock_waits_.load(); }

// An exit code other than zero is still a value here, not an error: callers that treat it as an
// answer look at success(), and the others use run_git_strict. Only a git that could not be
// prepared, started or waited for gives an error.
Result<GitOutput> run_git(const fs::path& cwd, const std::vector<std::string>& args,
                          std::optional<std::string_view> input, const EnvPairs& env) {
    auto options = base_command(cwd, args, env);
    if (!options) return std::unexpected(options.error());
    auto first = run_once(*options, input);
    if (!first || !is_index_lock_busy(args, *first)) return first;
    index_lock_waits_.fetch_add(1);
    // A lock is usually held briefly, so the command is repeated for up to two seconds. Each pause
    // is 50 ms or the time left if that is shorter, so there are at most 40 retries. The same
    // input is written again each time, so its memory must stay valid until the return.
    auto deadline = std::chrono::steady_clock::now() + 2s;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        // When time is up the caller gets the first failure, which names the lock file.
        if (now >= deadline) return first;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, 50ms));
        auto again = run_once(*options, input);
        if (!again || !is_index_lock_busy(args, *again)) return again;
    }
}

Result<GitOutput> run_git_strict_env(const fs::path& cwd, const std::vector<std::string>& args,
                                     std::optional<std::string_view> input, const EnvPairs& env) {
    auto output = run_git(cwd, args, input, env);
    if (!output) return output;
    if (output->success()) return output;
    // Git ran but failed, so its output is turned into an error whose kind callers can test.
    return std::unexpected(classify_git_failure(args, output->err, output->out, output->code));
}

Result<GitOutput> run_git_strict(const fs::path& cwd, const std::vector<std::string>& args,
                                 std::optional<std::string_view> input) {
    return run_git_strict_env(cwd, args, input, {});
}

// Threads drain the pipes so that this one is free to look at the cancel about every 20 ms. Like
// run_git, it returns a failing exit code as a value.
Result<GitOutput> run_git_cancellable(const fs::path& cwd, const std::vector<std::string>& args,
                                      const GitCancel& cancel) {
    if (cancel.cancelled()) return std::unexpected(cancelled());
    auto options = base_command(cwd, args, {});
    if (!options) return std::unexpected(options.error());
    auto process = platform::spawn_process(*options);
    if (!process) return std::unexpected(spawn_failure(process.error(), options->cwd));
    Registered registered(process->pid());
    GitOutput output;
    std::jthread out_reader([&] { read_all(process->stdout_pipe(), output.out); });
    std::jthread err_reader([&] { read_all(process->stderr_pipe(), output.err); });
    for (;;) {
        if (cancel.cancelled()) {
            // The order matters: the readers end only when the write ends of the pipes are closed,
            // so the processes are killed first, then git is reaped, then the readers are joined.
            process->kill_group();
            ignore_failure(process->wait(), "the child was killed; waiting reaps it");
            out_reader.join();
            err_reader.join();
            return std::unexpected(cancelled());
        }
        auto status = process->wait_for(20ms);
        // The readers are not joined by hand on this path. Their destructors do it, and they run
        // before output and the process go, since the threads were declared later.
        if (!status) {
            process->kill_group();
            ignore_failure(process->wait(), "the child was killed; waiting reaps it");
            return std::unexpected(from_system_error(status.error()));
        }
        // An empty inner value means git is still running. Once it has ended, the joins make sure
        // both strings are complete before they are returned.
        if (*status) {
            out_reader.join();
            err_reader.join();
            output.code = exit_code(**status);
            return output;
        }
    }
}

// Two reader threads cut the pipes into lines and queue them, and the calling thread takes them
// out, strips credentials and calls on_line. The sink therefore runs on the caller's thread, one
// line at a time. Lines of one pipe keep their order; between the two pipes the order is that of
// arrival. With no_prompt the askpass variables are taken away, otherwise the provider adds its
// own for this run.
Result<void> run_git_streaming(const fs::path& cwd, const std::vector<std::string>& args, const EnvPairs& env,
                               bool no_prompt, const GitCancel& cancel,
                               const std::function<void(const std::string&)>& on_line) {
    if (cancel.cancelled()) return std::unexpected(cancelled());
    std::optional<AskpassLease> lease;
    EnvPairs all_env = env;
    std::vector<std::string> removed;
    if (no_prompt) {
        removed = {"GIT_ASKPASS", "SSH_ASKPASS", "SSH_ASKPASS_REQUIRE"};
        // The child would inherit these from the editor's own environment, so they are collected
        // by name to be removed.
        for (const auto& [name, value] : platform::current_environment())
            if (name.starts_with("TARNWICK_ASKPASS_")) removed.push_back(name);
    } else {
        std::shared_ptr<AskpassProvider> provider;
        {
            // The lock covers only the copy of the pointer, so the provider's own code runs
            // without it.
            std::shared_lock guard(askpass_lock);
            provider = askpass_provider;
        }
        if (provider) {
            lease.emplace();
            lease->provider = provider;
            lease->id = askpass_counter.fetch_add(1);
            for (auto& pair : provider->env_for_command(lease->id, current_window_label))
                all_env.push_back(pair);
        }
    }
    auto options = base_command(cwd, args, all_env);
    if (!options) return std::unexpected(options.error());
    for (const auto& name : removed) {
        // Both steps are needed: one drops a value that base_command or the caller put in the set,
        // the other keeps the inherited one from the child.
        std::erase_if(options->env.set, [&](const auto& entry) { return entry.first == name; });
        options->env.remove.push_back(name);
    }
    // Set again because the folder's environment or the caller's pairs may have changed it since
    // base_command.
    if (no_prompt) options->env.set.emplace_back("GIT_TERMINAL_PROMPT", "0");
    auto process = platform::spawn_process(*options);
    if (!process) return std::unexpected(spawn_failure(process.error(), options->cwd));
    Registered registered(process->pid());

    struct Message {
        std::string text;
        bool from_stderr = false;
        bool end = false;
    };
    // Guards queue, the only thing the two readers and the calling thread share.
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Message> queue;
    auto reader = [&](platform::UniqueFd pipe, bool from_stderr) {
        auto send = [&](Message message) {
            std::lock_guard guard(lock);
            queue.push_back(std::move(message));
            ready.notify_one();
        };
        auto send_line = [&](std::string_view bytes) {
            // Text is made valid a whole line at a time, so a character split between two reads is
            // whole again by now. Lines left empty after trimming are dropped.
            std::string text = rtrim(app::to_valid_utf8(bytes));
            if (!text.empty()) send({std::move(text), from_stderr, false});
        };
        std::string buffer;
        char block[8192];
        for (;;) {
            ssize_t got = ::read(pipe.get(), block, sizeof block);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            buffer.append(block, static_cast<std::size_t>(got));
            std::size_t start = 0;
            for (std::size_t i = 0; i < buffer.size(); ++i) {
                // Git redraws progress with a carriage return, so that ends a line too. From
                // "a\rb\nc" the lines a and b are sent and c waits in the buffer for more; a CRLF
                // yields one line and an empty one, which send_line drops.
                if (buffer[i] == '\r' || buffer[i] == '\n') {
                    send_line(std::string_view(buffer).substr(start, i - start));
                    start = i + 1;
                }
            }
            buffer.erase(0, start);
        }
        // The last line may come without a line ending.
        send_line(buffer);
        pipe.reset();
        // Each reader sends one end mark after its last line, so the caller's loop knows at two
        // marks that nothing more will come.
        send({{}, from_stderr, true});
    };
    std::jthread out_reader(reader, std::move(process->stdout_pipe()), false);
    std::jthread err_reader(reader, std::move(process->stderr_pipe()), true);

    // Keeps the last 40 lines of standard error, where the reason for a failure tends to stand. Of
    // the conflict lines on standard output the first 40 are kept.
    std::deque<std::string> stderr_tail;
    std::vector<std::string> conflicts;
    int ended = 0;
    // Must be called without holding lock: a reader needs it to queue its remaining lines, and
    // joining that reader while holding it would hang.
    auto kill_and_cancel = [&]() -> Result<void> {
        process->kill_group();
        ignore_failure(process->wait(), "the child was killed; waiting reaps it");
        out_reader.join();
        err_reader.join();
        return std::unexpected(cancelled());
    };
    while (ended < 2) {
        if (cancel.cancelled()) return kill_and_cancel();
        std::unique_lock guard(lock);
        // The wait ends after 40 ms even without a line, so a cancel is noticed while git is
        // silent.
        if (!ready.wait_for(guard, 40ms, [&] { return !queue.empty(); })) continue;
        Message message = std::move(queue.front());
        queue.pop_front();
        // Released before on_line, so a slow sink does not hold up the readers.
        guard.unlock();
        if (message.end) {
            ++ended;
            continue;
        }
        // Done before the line is stored or passed on, so the sink, the askpass tail and the error
        // text get the same redacted form.
        std::string text = redact_url_credentials(message.text);
        if (message.from_stderr) {
            stderr_tail.push_back(text);
            if (stderr_tail.size() > 40) stderr_tail.pop_front();
        } else if (text.starts_with("CONFLICT") && conflicts.size() < 40) {
            conflicts.push_back(text);
        }
        on_line(text);
    }
    // Git's own exit is looked at before the cancel: a git that has ended did its work, and a
    // cancel that came after it must not turn that into "cancelled".
    std::optional<platform::ExitStatus> status;
    // Both pipes have ended, but git may still be finishing, so its exit is polled every 10 ms.
    for (;;) {
        auto waited = process->wait_for(10ms);
        if (!waited) return std::unexpected(from_system_error(waited.error()));
        status = *waited;
        if (status) break;
        if (cancel.cancelled()) return kill_and_cancel();
    }
    out_reader.join();
    err_reader.join();
    std::optional<int> code = exit_code(*status);
    if (lease) {
        // An empty code does not equal 0, so a git without an exit code counts as failed. The
        // lease reports these values when it goes out of scope at the return.
        lease->success = code == 0;
        std::string tail;
        for (const auto& line : stderr_tail) tail += (tail.empty() ? "" : "\n") + line;
        lease->tail = tail;
    }
    if (code == 0) return {};
    std::string failure;
    auto add = [&](const std::string& line) {
        if (is_progress_line(line)) return;
        if (!failure.empty()) failure += '\n';
        failure += line;
    };
    // Conflicts come first, then the tail of standard error without its progress lines. Since they
    // are already in the text, standard output is passed as empty below.
    for (const auto& line : conflicts) add(line);
    for (const auto& line : stderr_tail) add(line);
    return std::unexpected(classify_git_failure(args, failure, "", code));
}

// The message is git's standard error followed by the CONFLICT lines of standard output, or
// standard output alone when there is no error text. With neither, one is made up from the
// subcommand and the exit code.
AppError classify_git_failure(const std::vector<std::string>& args, std::string_view err_bytes,
                              std::string_view out_bytes, std::optional<int> code) {
    std::string err = redact_url_credentials(trimmed(err_bytes));
    std::string out = redact_url_credentials(trimmed(out_bytes));
    std::string message;
    if (!err.empty()) {
        message = err;
        std::string_view rest = out;
        while (!rest.empty()) {
            auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            if (line.starts_with("CONFLICT")) message += "\n" + std::string(line);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
    } else if (!out.empty()) {
        message = out;
    } else {
        std::string sub = "git";
        for (std::size_t i = 0; i < args.size(); ++i) {
            // A -c takes the next argument as its value, so both are passed over: for -c a=b push
            // and exit code 1 the message is "git push failed with exit code 1".
            if (args[i] == "-c") {
                ++i;
                continue;
            }
            if (!args[i].starts_with("-")) {
                sub = args[i];
                break;
            }
        }
        message = code ? "git " + sub + " failed with exit code " + std::to_string(*code)
                       : "git " + sub + " was terminated";
    }
    std::string lower = ascii_lower(message);
    VcsErrorKind kind = VcsErrorKind::Failed;
    // The first match decides, so the order is part of the result: a text with both "not found"
    // and "already exists" is NotFound. Only the lowercase copy is searched; the message keeps its
    // case.
    for (auto [text, k] :
         {std::pair{"did not match any file", VcsErrorKind::NotFound},
          std::pair{"unknown revision", VcsErrorKind::NotFound},
          std::pair{"not found", VcsErrorKind::NotFound}, std::pair{"does not exist", VcsErrorKind::NotFound},
          std::pair{"already exists", VcsErrorKind::AlreadyExists},
          std::pair{"permission denied", VcsErrorKind::PermissionDenied}}) {
        if (lower.find(text) != std::string::npos) {
            kind = k;
            break;
        }
    }
    return vcs_error(message, kind);
}

std::string stdout_text(const GitOutput& output) { return app::to_valid_utf8(output.out); }

std::string redact_url_credentials(std::string_view text) {
    std::string result;
    while (true) {
        auto marker = text.find("://");
        if (marker == std::string_view::npos) {
            result += text;
            return result;
        }
        std::size_t scheme_start = marker;
        // Goes back over letters and digits only, so for git+https the scheme found is https and
        // the http rule still applies.
        while (scheme_start > 0) {
            char c = text[scheme_start - 1];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) break;
            --scheme_start;
        }
        std::string_view scheme = text.substr(scheme_start, marker - scheme_start);
        result += text.substr(0, marker + 3);
        text.remove_prefix(marker + 3);
        std::size_t end = 0;
        while (end < text.size() && !ascii_space(text[end]) && text[end] != '"' && text[end] != '\'' &&
               text[end] != '/')
            ++end;
        std::string_view authority = text.substr(0, end);
        // The last @ separates user from host, so with u:p@q@host the whole of p@q is masked.
        auto at = authority.rfind('@');
        std::string_view user = at == std::string_view::npos ? std::string_view{} : authority.substr(0, at);
        if (!user.empty() && user.find(':') != std::string_view::npos) {
            result += user.substr(0, user.find(':'));
            result += ":***";
            result += authority.substr(at);
        } else if (!user.empty() && is_http_scheme(scheme)) {
            result += "***";
            result += authority.substr(at);
        } else {
            result += authority;
        }
        text.remove_prefix(end);
    }
}

// Returns the trimmed name, and callers should use that one. A leading dash is refused because git
// would take the name for an option; the error quotes the value as it was given.
Result<std::string> validate_git_name(std::string_view value, std::string_view what) {
    std::string trimmed_value(app::trim_unicode_space(value));
    if (trimmed_value.empty() || trimmed_value.starts_with('-'))
        return std::unexpected(vcs_error("invalid " + std::string(what) + " '" + std::string(value) + "'",
                                         VcsErrorKind::InvalidInput));
    return trimmed_value;
}

// Returns the label that was set before; hand it to restore_window_label on the same thread when
// the work is done, or later runs there are registered under the wrong window.
std::optional<std::string> swap_window_label(std::optional<std::string> label) {
    return std::exchange(current_window_label, std::move(label));
}

void restore_window_label(std::optional<std::string> previous) { current_window_label = std::move(previous); }

void await_window_git(std::string_view window) {
    bool running = false;
    {
        std::lock_guard guard(registry_lock);
        for (const auto& entry : registry)
            if (entry.second && *entry.second == window) running = true;
    }
    if (running) std::this_thread::sleep_for(20ms);
}

// A copy taken under the lock, so a process in it may have ended by the time the caller looks.
std::vector<std::pair<std::int32_t, std::optional<std::string>>> running_git() {
    std::lock_guard guard(registry_lock);
    return registry;
}

// Makes the on_line of a streamed run from a page's channel, sending each line as a JSON string. A
// failed send is ignored, so git carries on with its work when the page has gone.
std::function<void(const std::string&)> channel_line_sink(app::Channel channel) {
    return [channel = std::move(channel)](const std::string& line) mutable {
        ignore_failure(channel.send(nlohmann::json(line)), "a page that has gone takes no more lines");
    };
}

}  // namespace tarnwick::vcs
