// The common road of a version-control command body: the configured git in place and the calling
// window's label set while it runs; for a changing command also the remote-busy check, the
// repository's lock and the local-history envelope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/request_registry.h"
#include "git/index_lock.h"
#include "git/runner.h"
#include "vcs/remote_busy.h"
#include "vcs/state.h"

namespace tarnwick::vcs {

// The configured git in place and the window's label set for the length of one body.
class GitScope {
public:
    GitScope(VcsState& state, std::string_view window) : label_(std::string(window)) {
        state.bind_once();
        use_configured_git(state.host.configured_git_path);
    }

private:
    WindowLabelGuard label_;
};

template <class T>
Result<T> app_result(Result<T>&& result) {
    if (!result) return std::unexpected(result.error());
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// A change that failed on an index.lock says whose it is: a running git's, or nobody's (its git was
// killed), when it may be removed (vcs_index_lock_remove); the lock itself stays.
inline void note_stale_index_lock(const RepoHandle& repo, AppError& error) {
    std::string text = failure_text(error);
    if (text.find("index.lock") == std::string::npos) return;
    auto lock = git::index_lock_of(repo.git_dir, repo.root);
    if (!lock) return;
    if (lock->stale)
        text +=
            "\nNo running process holds the index.lock (the git that made it has ended): "
            "it can be removed.";
    else
        text += "\nThe index.lock stays: " + lock->reason + ".";
    error = vcs_error(std::move(text), failure_kind(error));
}

// A change is not made in a repository whose git folders lead where the window did not choose (a
// thread's worktree whose `.git` file was rewritten to another repository's).
inline Result<void> refuse_writes_outside(VcsState& state, std::string_view window, const RepoHandle& repo) {
    if (auto outside = state.writes_outside(window, repo))
        return std::unexpected(vcs_error(*outside, VcsErrorKind::InvalidInput));
    return {};
}

// One changing operation on one repository: refused with vcsRemoteBusy, or when its git folders
// lead outside, before anything changes or is recorded; otherwise `work` (answering a Result) runs
// under the repository's lock inside the local-history envelope with `label` (none records
// nothing), its capture limited to `scope`.
template <class Work>
auto run_changing(VcsState& state, std::string_view window, const RepoHandle& repo,
                  const std::optional<std::string>& label, Work&& work,
                  const std::optional<std::vector<std::string>>& scope = std::nullopt)
    -> Result<typename decltype(work())::value_type> {
    using T = typename decltype(work())::value_type;
    if (auto busy = vcs_repo_busy(repo.root); !busy) return std::unexpected(busy.error());
    GitScope git_scope(state, window);
    if (auto refused = refuse_writes_outside(state, window, repo); !refused)
        return std::unexpected(refused.error());
    auto lock = git::repo_lock(repo.root);
    auto guard = git::lock_repo(*lock);
    auto done = with_local_history(state.local_history(), repo, label, std::forward<Work>(work), scope);
    if (!done) note_stale_index_lock(repo, done.error());
    return app_result<T>(std::move(done));
}

// What a cancelled request answers when its body has ended.
enum class CancelledAnswer : std::uint8_t {
    // The cancellation, whatever the body answered: the page no longer wants the answer.
    always,
    // The cancellation only when the body was cut short by it; work that completed (or failed on
    // its own) answers what happened.
    when_cut_short,
};

// A request the page can cancel through editor_cancel: registered under its number (a cancel that
// came first is kept) and the thread's current request while `body(cancel)` runs, its entry gone
// afterwards. `cancel` follows the request's token.
template <class Body>
auto run_in_request_scope(std::uint32_t request, CancelledAnswer when, Body&& body)
    -> decltype(body(std::declval<const GitCancel&>())) {
    app::RunningRequest running(request);
    GitCancel cancel;
    cancel.token = [token = running.token()] { return token.cancelled(); };
    auto answer = std::forward<Body>(body)(static_cast<const GitCancel&>(cancel));
    if (!running.token().cancelled()) return answer;
    const bool cut_short = !answer && answer.error().kind_name() == "editorCancelled";
    if (when == CancelledAnswer::always || cut_short) return std::unexpected(request_cancelled());
    return answer;
}

}  // namespace tarnwick::vcs
