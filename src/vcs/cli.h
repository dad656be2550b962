// The runner of every git process of the version-control views: how git is found, the options and
// environment every run gets, captured, cancellable and streamed runs, the askpass wiring, and how
// a failed run becomes an application error whose text is safe to show. Each git leads a session of its own
// (no terminal to prompt on) and a cancel kills its whole group.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/error.h"
#include "platform/process.h"

namespace tarnwick::vcs {

namespace fs = std::filesystem;

enum class VcsErrorKind : std::uint8_t {
    NotFound,
    AlreadyExists,
    PermissionDenied,
    InvalidInput,
    Unavailable,
    Cancelled,
    Io,
    Failed,
};

// A failure of this layer: its text and kind as a row of the error table. Cancelled answers
// editorCancelled with the text as its message, each other kind "git error: <text>" as gitError
// (Failed is the plain gitError row).
AppError vcs_error(std::string message, VcsErrorKind kind = VcsErrorKind::Failed);
// The text a failure of this layer was made with (a gitError's text, a carried failure's message);
// the message of any other error.
std::string failure_text(const AppError& error);
// The class a failure of this layer was made with; Failed for any other error.
VcsErrorKind failure_kind(const AppError& error);

// A record reader's answer with its text as vcsRecordInvalid, whose message is that text.
template <class Read>
Result<typename Read::value_type> record_result(Read read) {
    if (!read) return std::unexpected(errors::vcs_record_invalid(std::move(read).error()));
    if constexpr (std::is_void_v<typename Read::value_type>)
        return {};
    else
        return std::move(*read);
}

// A platform error as a failure of this layer: its kind mapped, its text as the message.
AppError from_system_error(const std::error_code& ec);
// editorCancelled "the request was cancelled": the answer of a request the page cancelled.
AppError request_cancelled();

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

struct GitOutput {
    std::string out;
    std::string err;
    std::optional<int> code;  // none when a signal ended git
    bool success() const { return code == 0; }
};

// Set the flag (or cancel through `token`, when given) to cancel a run.
struct GitCancel {
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    std::function<bool()> token;
    bool cancelled() const { return flag->load() || (token && token()); }
};

// What the askpass server offers the runner.
class AskpassProvider {
public:
    virtual ~AskpassProvider() = default;
    virtual EnvPairs env_for_command(std::uint64_t command_id, const std::optional<std::string>& window) = 0;
    virtual void command_finished(std::uint64_t command_id, bool success, const std::string& stderr_tail) = 0;
};
void set_askpass_provider(std::shared_ptr<AskpassProvider> provider);

Result<fs::path> find_git();
// The git executable of every later run (of this layer and of the thread side); none looks git up
// on PATH.
void set_git_executable(std::optional<fs::path> path);
// Every later run asks `configured` for its git (none: git from PATH), as the settings stand then.
void use_configured_git(const std::function<std::optional<fs::path>()>& configured);
// The first `git` on PATH, none when there is none.
std::optional<fs::path> git_on_path();

// `<git> --version`, without the fixed options: the trimmed output that begins with "git version".
Result<std::string> probe_git_version(const std::optional<fs::path>& git);

// A non-zero exit is in the output; the error only when git could not start. A held index lock
// of add/rm/reset/switch is waited out for up to 2 s.
Result<GitOutput> run_git(const fs::path& cwd, const std::vector<std::string>& args,
                          std::optional<std::string_view> input = {}, const EnvPairs& env = {});
Result<GitOutput> run_git_strict(const fs::path& cwd, const std::vector<std::string>& args,
                                 std::optional<std::string_view> input = {});
Result<GitOutput> run_git_strict_env(const fs::path& cwd, const std::vector<std::string>& args,
                                     std::optional<std::string_view> input, const EnvPairs& env);
Result<GitOutput> run_git_cancellable(const fs::path& cwd, const std::vector<std::string>& args,
                                      const GitCancel& cancel);
// Every line (CR and LF both end one, blank ones dropped, credentials redacted) reaches on_line on
// the calling thread. A failure keeps the last 40 stderr lines and up to 40 CONFLICT lines, without
// progress lines.
Result<void> run_git_streaming(const fs::path& cwd, const std::vector<std::string>& args, const EnvPairs& env,
                               bool no_prompt, const GitCancel& cancel,
                               const std::function<void(const std::string&)>& on_line);

// The fixed invocation of git with `args` in `cwd`, for a caller that reads git's output as it comes.
Result<platform::SpawnOptions> git_spawn_options(const fs::path& cwd, const std::vector<std::string>& args,
                                                 const EnvPairs& env = {});

bool is_index_lock_busy(const std::vector<std::string>& args, const GitOutput& output);
// How many runs have found the index lock held and begun waiting it out, for a test to see one wait.
std::uint64_t index_lock_waits();
AppError classify_git_failure(const std::vector<std::string>& args, std::string_view err,
                              std::string_view out, std::optional<int> code);
std::string stdout_text(const GitOutput& output);
std::string redact_url_credentials(std::string_view text);
Result<std::string> validate_git_name(std::string_view value, std::string_view what);

std::optional<std::string> swap_window_label(std::optional<std::string> label);
void restore_window_label(std::optional<std::string> previous);
// Waits 20 ms when a git of that window still runs.
void await_window_git(std::string_view window);
// The git processes running now (process id, window label).
std::vector<std::pair<std::int32_t, std::optional<std::string>>> running_git();

// A line callback that sends each line to the command's onOutput channel as a JSON string; a failed
// send is dropped.
std::function<void(const std::string&)> channel_line_sink(app::Channel channel);

// The label of the calling window for the lifetime of the guard.
class WindowLabelGuard {
public:
    explicit WindowLabelGuard(std::optional<std::string> label)
        : previous_(swap_window_label(std::move(label))) {}
    ~WindowLabelGuard() { restore_window_label(std::move(previous_)); }
    WindowLabelGuard(const WindowLabelGuard&) = delete;
    WindowLabelGuard& operator=(const WindowLabelGuard&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace tarnwick::vcs
