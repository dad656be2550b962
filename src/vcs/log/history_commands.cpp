/*
 * Answers the log and commit commands. A handler reads its arguments and moves the call to the
 * blocking pool; there run_history_command resolves the repository and runs the work, either in a
 * read scope or through run_changing, and the JSON or the error goes back through the call's
 * answer. as_json and history_json turn the typed results into JSON. The bodies log_of_window and
 * commit_in_window stand apart from their handlers and take plain arguments instead of a call.
 */
#include "vcs/log/history_commands.h"

#include "core/path_text.h"
#include "core/try.h"
#include "vcs/history/revisions.h"
#include "vcs/log/log.h"
#include "vcs/pipeline.h"
#include "vcs/status/commit.h"

namespace tarnwick::vcs {
namespace {

// Picks the form at compile time: a list of records becomes an array through to_json, an optional
// becomes its value or null, and other types convert directly.
template <class T>
nlohmann::ordered_json history_json(const T& value) {
    if constexpr (app::ListOfRecords<T>) {
        auto out = nlohmann::ordered_json::array();
        for (const auto& item : value) out.push_back(to_json(item));
        return out;
    } else if constexpr (app::is_optional<T>::value) {
        // An absent value is answered as JSON null and is no error; vcs_merge_base relies on this.
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    } else {
        return nlohmann::ordered_json(value);
    }
}

// Wraps a work whose answer is T into one answering JSON.
template <class T>
HistoryWork<nlohmann::ordered_json> as_json(std::function<Result<T>(const RepoHandle&)> work) {
    // The returned function owns the work, but whatever the work itself captured by reference must
    // live until it has run.
    return [work = std::move(work)](const RepoHandle& repo) -> Result<nlohmann::ordered_json> {
        auto result = work(repo);
        if (!result) return std::unexpected(result.error());
        return history_json(*result);
    };
}

}  // namespace

// Both lookups come first, so an unknown window or repository returns its error before `work` is
// called.
Result<nlohmann::ordered_json> run_history_command(VcsState& state, std::string_view window,
                                                   const std::optional<std::string>& repo, HistoryStep step,
                                                   const HistoryWork<nlohmann::ordered_json>& work) {
    auto set = TRY(state.window_repositories(window));
    auto handle = TRY(resolve_window_repo(set, repo));
    // A changing step is left wholly to run_changing, with its history label; the GitScope below
    // belongs to the reading road alone.
    if (step.changing)
        return run_changing(state, window, *handle, step.history_label, [&] { return work(*handle); });
    // It must be a named object: a temporary would end on this line, before `work` runs.
    GitScope scope(state, window);
    return app_result(work(*handle));
}

Result<nlohmann::ordered_json> log_of_window(VcsState& state, std::string_view window,
                                             const std::optional<std::string>& repo, const LogQuery& query) {
    if (query.path) {
        auto set = TRY(state.window_repositories(window));
        // Only the check counts here: the repository found is dropped, and the log still runs in
        // the one chosen by `repo`.
        TRY(resolve_path_repo(set, *query.path));
    }
    // The empty step makes this a read. `query` can be captured by reference because the read ends
    // before this function returns.
    return run_history_command(
        state, window, repo, {},
        as_json<std::vector<LogCommit>>([&](const RepoHandle& r) { return read_commit_log(r, query); }));
}

void vcs_log(app::CommandCall call, Context& ctx) {
    // The arguments are taken while `call` is still whole; once it has been moved to the pool it
    // must not be read here.
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto query = TRY_ARG(call, required<LogQuery>("query"));
    // The arguments are captured by copy because the handler's locals may be gone when the pool
    // runs this. The state is captured by reference and must outlive the work.
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, query](app::CommandCall& c) {
        c.answer(log_of_window(state, window, repo, query));
    });
}

Result<nlohmann::ordered_json> commit_in_window(VcsState& state, std::string_view window,
                                                const std::optional<std::string>& repo,
                                                const std::string& message, const CommitOptions& options,
                                                const CommitStaging& staging) {
    // The window's scope names the editor whose open documents give an encoding.
    const auto scope = state.window_thread_scope(window);
    // The host's lookup is optional; without it the encoding is detected from the path alone.
    // `scope` is held by copy, while `state` is a reference that has to last through the commit.
    const EncodingOf encoding_of = [&state, scope](const fs::path& path) {
        return state.host.file_encoding ? state.host.file_encoding(scope, path)
                                        : detect_file_encoding_of(path);
    };
    // A changing step without a history label, so the commit itself leaves no local-history
    // entries.
    return run_history_command(state, window, repo, {.changing = true},
                               as_json<std::string>([&](const RepoHandle& r) {
                                   return commit_changes(r, message, options, encoding_of, staging);
                               }));
}

void vcs_commit(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto message = TRY_ARG(call, required<std::string>("message"));
    auto options = TRY_ARG(call, required<CommitOptions>("options"));
    // The names as the file lists gave them (core/path_text).
    for (auto& file : options.partial) file.path = app::path_from_text(file.path);
    // Absent `stage` and `unstage` lists mean the same as empty ones. As with the partial files
    // above, the names are turned into paths before the work leaves this thread.
    CommitStaging staging;
    staging.stage = app::paths_from_text(
        TRY_ARG(call, optional<std::vector<std::string>>("stage")).value_or(std::vector<std::string>{}));
    staging.unstage = app::paths_from_text(
        TRY_ARG(call, optional<std::vector<std::string>>("unstage")).value_or(std::vector<std::string>{}));
    on_blocking_pool(std::move(call), ctx,
                     [&state = ctx.state, window, repo, message, options, staging](app::CommandCall& c) {
                         c.answer(commit_in_window(state, window, repo, message, options, staging));
                     });
}

void vcs_commit_files(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto commit = TRY_ARG(call, required<std::string>("commit"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, commit](app::CommandCall& c) {
        // The inner lambda refers to the copy of `commit` held by the pool's lambda, which stays
        // alive because run_history_command finishes the work before it returns.
        c.answer(run_history_command(
            state, window, repo, {},
            as_json<std::vector<ChangedFile>>([&](const RepoHandle& r) { return commit_files(r, commit); })));
    });
}

void vcs_commits_changes(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto commits = TRY_ARG(call, required<std::vector<std::string>>("commits"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, commits](app::CommandCall& c) {
        // The result type is spelled out because as_json takes a std::function, from which T
        // cannot be deduced when a lambda is passed.
        c.answer(run_history_command(state, window, repo, {},
                                     as_json<std::vector<RangeChangedFile>>(
                                         [&](const RepoHandle& r) { return commits_changes(r, commits); })));
    });
}

void vcs_diff_revisions(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto from = TRY_ARG(call, required<std::string>("from"));
    auto to = TRY_ARG(call, required<std::string>("to"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, from, to](app::CommandCall& c) {
        c.answer(run_history_command(state, window, repo, {},
                                     as_json<std::vector<ChangedFile>>(
                                         [&](const RepoHandle& r) { return diff_revisions(r, from, to); })));
    });
}

void vcs_diff_with_worktree(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto rev = TRY_ARG(call, required<std::string>("rev"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, rev](app::CommandCall& c) {
        // This runs as a read although it looks at the working tree, so it does not pass through
        // run_changing.
        c.answer(run_history_command(state, window, repo, {},
                                     as_json<std::vector<ChangedFile>>(
                                         [&](const RepoHandle& r) { return diff_with_worktree(r, rev); })));
    });
}

void vcs_merge_base(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto a = TRY_ARG(call, required<std::string>("a"));
    auto b = TRY_ARG(call, required<std::string>("b"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, a, b](app::CommandCall& c) {
        // An empty optional passes through history_json as null, so a caller can tell "no common
        // ancestor" from a failure, which is answered as an error.
        c.answer(run_history_command(
            state, window, repo, {},
            as_json<std::optional<std::string>>([&](const RepoHandle& r) { return merge_base(r, a, b); })));
    });
}

void vcs_undo_commit(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto repo = TRY_ARG(call, optional<std::string>("repo"));
    auto commit = TRY_ARG(call, required<std::string>("commit"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, repo, commit](app::CommandCall& c) {
        // A changing step like the commit, also without a history label; the string it yields
        // takes the direct conversion in history_json.
        c.answer(run_history_command(
            state, window, repo, {.changing = true},
            as_json<std::string>([&](const RepoHandle& r) { return undo_last_commit(r, commit); })));
    });
}

}  // namespace tarnwick::vcs
