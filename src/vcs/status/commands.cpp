/*
 * Answers the front end's status, configuration, index lock and git lookup commands. Most handlers
 * decode their arguments first and then hand the call to the blocking pool, where a body finds the
 * window's repositories, does the work and returns a Result that is sent as the answer. The bodies
 * take the state and plain values instead of a call, so they can be used without one. Removing an
 * index lock is the step that changes a repository here, and it runs under that repository's lock.
 */
#include "vcs/status/commands.h"

#include <utility>

#include "core/events.h"
#include "core/path_text.h"
#include "core/try.h"
#include "core/utf8.h"
#include "git/index_lock.h"
#include "git/runner.h"
#include "vcs/pipeline.h"

namespace tarnwick::vcs {
namespace {

// Makes the null explicit, so the key is present in the JSON even when there is no text.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<nlohmann::ordered_json> roots_info(VcsState& state, std::string_view window) {
    auto set = TRY(state.window_repositories(window));
    GitScope scope(state, window);
    std::vector<Repo> ordered;
    // Two passes over the same list put the current repository first and leave the others in their
    // order: with B current, A, B, C becomes B, A, C. Roots are compared by path components, not
    // as raw text.
    if (auto current = set.current_repo()) {
        for (const auto& repo : set.repos)
            if (path_components_eq(repo->root, current->root)) ordered.push_back(repo);
        for (const auto& repo : set.repos)
            if (!path_components_eq(repo->root, current->root)) ordered.push_back(repo);
    } else {
        ordered = set.repos;
    }
    auto out = nlohmann::ordered_json::array();
    for (const auto& repo : ordered) {
        nlohmann::ordered_json info;
        info["root"] = app::path_to_text(repo->root.native());
        auto operation = repo_operation_name(*repo);
        // A failed lookup and no operation in progress both come out as null, so one unreadable
        // repository does not fail the whole list. The head below is treated the same way.
        info["operation"] = operation ? text_or_null(*operation) : nullptr;
        auto head = head_info(*repo);
        info["head"] = head ? text_or_null(head->branch) : nullptr;
        info["headCommit"] = head ? text_or_null(head->commit) : nullptr;
        out.push_back(std::move(info));
    }
    return out;
}

Result<void> scope_set(VcsState& state, std::string_view window,
                       const std::optional<std::string>& thread_id) {
    auto set = TRY(state.set_window_scope(window, thread_id));
    // Comes after the scope was set, because the watch must cover the new set. If setting it
    // fails, TRY returns first and the earlier watch stays.
    state.rewatch(window, set);
    return {};
}

Result<WindowStatus> status_of_window(VcsState& state, std::string_view window) {
    auto set = TRY(state.window_repositories(window));
    GitScope scope(state, window);
    return app_result(window_status(set));
}

// Probes the given program, or the git on PATH when the path is blank. The answer names the
// program that was really probed, so a blank path still tells the caller which git was found.
Result<nlohmann::ordered_json> git_version(VcsState& state, std::string_view window, std::string_view path) {
    GitScope scope(state, window);
    std::string trimmed(app::trim_unicode_space(path));
    fs::path program;
    if (!trimmed.empty()) {
        program = trimmed;
    } else if (auto found = git_on_path()) {
        program = *found;
    } else {
        return std::unexpected(errors::git_error("git executable not found on PATH"));
    }
    auto version = TRY(app_result(probe_git_version(program)));
    nlohmann::ordered_json out;
    out["version"] = version;
    // A path may hold bytes that are not UTF-8, which the JSON library refuses to serialize by
    // default.
    out["path"] = app::to_valid_utf8(program.string());
    return out;
}

Result<std::optional<std::string>> git_config_get(const RepoHandle& repo, std::string_view key) {
    // A key git could read as an option never reaches it.
    if (key.starts_with('-'))
        return std::unexpected(
            vcs_error("invalid configuration key '" + std::string(key) + "'", VcsErrorKind::InvalidInput));
    auto output = run_git(repo.root, {"config", "--get", std::string(key)});
    if (!output) return std::unexpected(output.error());
    // `git config --get` exits with 1 for a key that is not set, so a non-zero exit is read as no
    // value and not as a failure.
    if (!output->success()) return std::optional<std::string>();
    // Trimming takes off the newline that git prints after the value.
    return std::optional<std::string>(redact_url_credentials(app::trim_unicode_space(stdout_text(*output))));
}

Result<std::optional<std::string>> config_get(VcsState& state, std::string_view window,
                                              const std::optional<std::string>& repo, std::string_view key) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    GitScope scope(state, window);
    return app_result(git_config_get(*handle, key));
}

void vcs_roots(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    // The window is copied into the task because this handler returns before the task has to run;
    // the state is held by reference and must outlive it. The other handlers on the pool follow
    // the same pattern.
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window](app::CommandCall& c) {
        c.answer(roots_info(state, window));
    });
}

void vcs_scope_set(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto thread_id = TRY_ARG(call, optional<std::string>("threadId"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, thread_id](app::CommandCall& c) {
        c.answer(scope_set(state, window, thread_id));
    });
}

void vcs_status(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window](app::CommandCall& c) {
        c.answer(status_of_window(state, window));
    });
}

void vcs_git_version(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto path = TRY_ARG(call, required<std::string>("path"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, path](app::CommandCall& c) {
        c.answer(git_version(state, window, path));
    });
}

void vcs_config_get(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto key = TRY_ARG(call, required<std::string>("key"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, key](app::CommandCall& c) {
        c.answer(config_get(state, window, repo, key));
    });
}

// Only looks, and therefore takes no repository lock. The lock file may be gone or replaced by the
// time the page asks for its removal, which is why the removal below does not rely on this answer.
Result<std::optional<nlohmann::ordered_json>> index_lock_of_window(VcsState& state, std::string_view window,
                                                                   const std::optional<std::string>& repo) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    auto found = git::index_lock_of(handle->git_dir, handle->root);
    if (!found) return std::nullopt;
    return git::to_json(*found);
}

Result<void> remove_index_lock_of_window(VcsState& state, std::string_view window,
                                         const std::optional<std::string>& repo) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    TRY_VOID(refuse_writes_outside(state, window, *handle));
    // Taken as a change of the repository, so none of ours starts while the lock goes.
    auto lock = git::repo_lock(handle->root);
    // Held until the function returns, so the event below is also sent under the lock. `lock` is
    // declared first and so is destroyed after the guard that uses it.
    std::lock_guard held(*lock);
    TRY_VOID(git::remove_stale_index_lock(handle->git_dir, handle->root));
    // The hook may be unset. It is reached only after the removal succeeded, so a refused removal
    // announces no change.
    if (state.host.emit_vcs_changed)
        state.host.emit_vcs_changed(window, app::path_to_text(handle->root.native()));
    return {};
}

void vcs_index_lock(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo](app::CommandCall& c) {
        c.answer(index_lock_of_window(state, window, repo));
    });
}

void vcs_index_lock_remove(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo](app::CommandCall& c) {
        c.answer(remove_index_lock_of_window(state, window, repo));
    });
}

void vcs_detected_git(app::CommandCall call, Context&) {
    // Answered directly on the calling thread, in line with its synchronous row in kCommands.
    auto found = git_on_path();
    call.answer(found ? std::optional<std::string>(app::to_valid_utf8(found->string())) : std::nullopt);
}

}  // namespace tarnwick::vcs

namespace tarnwick::vcs {

void drovik_profiles_file_watch(app::CommandCall call, Context& ctx) {
    auto path = TRY_ARG(call, required<std::string>("path"));
    // The watch belongs to the context and not to this call, so it goes on after the answer until
    // it is replaced or ended.
    on_blocking_pool(std::move(call), ctx,
                     [&watching = ctx.watched_profiles_file, path](app::CommandCall& c) {
                         c.answer(watching.watch(path, app::events::app_events()));
                     });
}

void drovik_profiles_file_unwatch(app::CommandCall call, Context& ctx) {
    // Ends the watch on the calling thread, without the pool, so it is over before the answer goes
    // out.
    ctx.watched_profiles_file.unwatch();
    call.answer(Result<void>{});
}

}  // namespace tarnwick::vcs
