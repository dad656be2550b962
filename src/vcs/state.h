// The version-control state: the host through which the layer reaches the rest of the workbench,
// each window's scope with its repositories, and each window's watch of its git folders.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "platform/watcher.h"
#include "vcs/encoding.h"
#include "vcs/local_history.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

// Bound once by the assembly. Editor facts arrive with the parts that use them; a seam left empty
// means the service is not there (no askpass server, no local history).
struct VcsHost {
    // The thread's repository roots; none when it has none of its own.
    std::function<Result<std::optional<std::vector<fs::path>>>(std::string_view thread_id)> roots_of_thread;
    // The folder of the project open in the window; none without one.
    std::function<std::optional<fs::path>(std::string_view window)> window_project_root;
    // `vcs.git.executable` of the global editor settings.
    std::function<std::optional<fs::path>()> configured_git_path;
    // Emits vcs_changed to the window; never fails the caller.
    std::function<void(std::string_view window, const std::string& root)> emit_vcs_changed;
    // Told each batch of changes the window's watch has weighed, after what it announced: for a test
    // to know the watch has caught up with a change.
    std::function<void(std::string_view window, const std::vector<fs::path>& paths)> vcs_changes_weighed;
    // Emits vcs_askpass with a pending credential prompt to the window.
    std::function<void(std::string_view window, const nlohmann::json& prompt)> emit_vcs_askpass;
    // The editor's local history once it has been started, else none.
    std::function<std::shared_ptr<LocalHistory>()> local_history_op;
    // Starts the askpass server on the first command; its provider is installed in the runner.
    std::function<Result<std::shared_ptr<AskpassProvider>>()> start_askpass_server;
    // The open document's text, unsaved edits included, in the editor of the window's scope (its
    // thread, or none); none when the file is not open there.
    std::function<std::optional<std::string>(const std::optional<std::string>& scope, const fs::path& path)>
        open_document_text;
    // The encoding the editor reads the file in; UTF-8 when it cannot tell.
    std::function<TextEncoding(const std::optional<std::string>& scope, const fs::path& path)> file_encoding;
    // The names of the secret rows of the preferences, in their order.
    std::function<std::vector<std::string>()> secret_row_names;
    // Removes the named secret's row, then its stored value.
    std::function<Result<void>(const std::string& name)> forget_secret;
    // The worktree folders the workbench's own records use (threads, developments, live worker
    // leases); an error when a store cannot be listed, so no folder passes as unused by mistake.
    std::function<Result<std::vector<fs::path>>()> owned_worktree_paths;
};

struct WindowScope {
    std::optional<std::string> thread_scope;
    std::optional<fs::path> scanned_root;
    RepoSet repositories;
};

// A running watch of one window's git folders.
struct WindowWatch {
    std::vector<std::unique_ptr<platform::FolderWatcher>> watchers;
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
};

class VcsState {
public:
    VcsHost host;

    // Once per state, before the first command's git: the askpass server, when the host has one.
    void bind_once();
    std::shared_ptr<LocalHistory> local_history() const {
        return host.local_history_op ? host.local_history_op() : nullptr;
    }

    Result<RepoSet> window_repositories(std::string_view window);
    Result<RepoSet> set_window_scope(std::string_view window, const std::optional<std::string>& thread_id);
    // The window's project root, and its `.tarnwick` folder (read and written below the root).
    Result<fs::path> window_project_root(std::string_view window);
    Result<fs::path> window_project_dir(std::string_view window);
    // The thread the window's scope is set to; none for the project scope or an unknown window.
    std::optional<std::string> window_thread_scope(std::string_view window);
    // Why a change in `repo` would be written outside what the window chose, or none: its git
    // folders lead out of its work tree, or, for the repository a project folder was found in
    // whose work tree does not hold that folder, the folder's own `.git` leads elsewhere.
    std::optional<std::string> writes_outside(std::string_view window, const RepoHandle& repo);
    // Replaces the window's watch (none when the set is empty); a failure is logged and leaves the
    // window without one.
    void rewatch(std::string_view window, const RepoSet& set);
    bool has_watch(std::string_view window);

private:
    Result<RepoSet> scan_scope(const std::optional<std::string>& thread_id,
                               const std::optional<fs::path>& project);

    std::once_flag bound_;
    std::mutex scopes_lock_;
    std::map<std::string, WindowScope, std::less<>> scopes_;
    std::mutex watches_lock_;
    std::map<std::string, std::unique_ptr<WindowWatch>, std::less<>> watches_;
};

// Watches each git folder recursively (never objects/), 100 ms debounce; announces each changed
// repository once per batch.
Result<std::unique_ptr<WindowWatch>> watch_window_repos(
    const std::vector<std::pair<fs::path, fs::path>>& pairs, std::string window, const VcsHost& host);

}  // namespace tarnwick::vcs
