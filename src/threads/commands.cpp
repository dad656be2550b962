/*
 * Takes typed arguments out of a front-end call, hands them to the thread operations and answers
 * with the result, a failure included. The argument decoders come first, as the commands that
 * create a thread or add a root rely on them. Commands share no state of their own: registries,
 * queue and caches come in through the context. Opening or creating a thread and watching roots
 * also prompt the local history through optional hooks. git_status and git_watch leave work behind
 * that can run after the command has returned, so what they capture must outlive the call.
 */
#include "threads/commands.h"
#include "core/expected.h"

#include "core/error_log.h"
#include "core/events.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/try.h"
#include "core/wire.h"
#include "threads/catalog.h"
#include "threads/changes.h"
#include "threads/checks.h"
#include "threads/conversation_latest.h"
#include "threads/deletion.h"
#include "threads/file_reads.h"
#include "threads/names.h"

namespace tarnwick::app {

namespace {

// Accepts the object or the two-element array form and reports failures as plain text, which the
// decoder below wraps into an argument error. Both forms only set the two pointers, so the values
// themselves are decoded and checked in one place.
Expected<threads::RepoSelection, std::string> read_repo_selection(const nlohmann::json& value,
                                                                  std::string_view label) {
    constexpr std::string_view expected = "struct RepoSelection with 2 elements";
    const nlohmann::json* repo = nullptr;
    const nlohmann::json* role = nullptr;
    if (value.is_object()) {
        auto r = value.find("repo");
        // The repo is looked up before the role, so an object with neither member is reported as
        // missing `repo`.
        if (r == value.end()) return std::unexpected("missing field `repo`");
        auto o = value.find("role");
        if (o == value.end()) return std::unexpected("missing field `role`");
        repo = &*r;
        role = &*o;
    } else if (value.is_array()) {
        // The length must match exactly: a one-element array gives "invalid length 1, expected
        // struct RepoSelection with 2 elements".
        if (value.size() != 2)
            return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                                   std::string(expected));
        repo = &value[0];
        role = &value[1];
    } else {
        return std::unexpected(invalid_type(value, expected));
    }
    // The path is decoded before the role, so when both are bad the path's error is the one
    // reported. Both use the label of the whole argument.
    auto path = ArgDecoder<AbsolutePath>::decode(*repo, label);
    if (!path) return std::unexpected(path.error());
    auto decoded = ArgDecoder<threads::Role>::decode(*role, label);
    if (!decoded) return std::unexpected(decoded.error().message());
    // The page names a folder that is not UTF-8 by its path text.
    return threads::RepoSelection{app::path_from_text(path->path.string()), *decoded};
}

}  // namespace

// The text error becomes an argument_invalid error here, the one place where that happens for a
// selection.
Result<threads::RepoSelection> ArgDecoder<threads::RepoSelection>::decode(const nlohmann::json& value,
                                                                          std::string_view label) {
    auto read = read_repo_selection(value, label);
    if (!read) return std::unexpected(errors::argument_invalid(std::move(read).error()));
    return std::move(*read);
}

Result<threads::Role> ArgDecoder<threads::Role>::decode(const nlohmann::json& value, std::string_view) {
    return threads::role_from_json(value);
}

}  // namespace tarnwick::app

namespace tarnwick::threads {
namespace {

// The editor's local history takes the thread up (its settings applied, then every thread's roots
// followed) on a thread of its own once the local history exists. The command never waits.
void local_history_follow_thread(Context& ctx, const ThreadRecord& thread) {
    // The hook may be unbound, and calling an empty std::function throws, hence the test.
    if (ctx.follow_thread) ctx.follow_thread(thread.id);
}
// The local history follows the roots of every thread again, on a thread of its own.
void local_history_follow_all(Context& ctx) {
    if (ctx.follow_threads) ctx.follow_threads();
}

}  // namespace

void threads_list(app::CommandCall call, Context& ctx) { call.answer(ctx.threads.list_threads()); }

void thread_open(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto record = ctx.threads.get_thread(id);
    // Only a thread that was found is followed; a failed lookup goes straight to the answer.
    if (record) local_history_follow_thread(ctx, *record);
    call.answer(record);
}

void thread_duplicate(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto name = TRY_ARG(call, required<std::string>("name"));
    // The lambda gives TRY a function returning a Result to leave from. A missing threads folder
    // thus becomes the answer of the call, where the command itself returns void and could not
    // pass it on. The other commands with such a lambda do the same.
    call.answer([&]() -> Result<ThreadRecord> {
        auto folder = TRY(app::threads_dir());
        return duplicate_thread(ctx.threads, folder, id, name);
    }());
}

void catalog_reload(app::CommandCall call, Context& ctx) {
    call.answer(reload_catalog(ctx.threads, app::events::app_events()));
}

void catalog_problems(app::CommandCall call, Context& ctx) {
    // With no problems the answer is an empty array, not null.
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        auto out = nlohmann::ordered_json::array();
        for (const auto& problem : TRY(ctx.threads.problems()))
            out.push_back({{"file", problem.file}, {"path", problem.path}, {"message", problem.message}});
        return out;
    }());
}

void thread_create(app::CommandCall call, Context& ctx) {
    // All arguments are decoded before the creation starts, so a malformed one leaves nothing on
    // disk.
    NewThread thread;
    thread.name = TRY_ARG(call, required<std::string>("name"));
    thread.description = TRY_ARG(call, required<std::string>("description"));
    thread.agent_profile_id = TRY_ARG(call, required<std::string>("agentProfileId"));
    thread.roots = TRY_ARG(call, required<std::vector<RepoSelection>>("repos"));
    thread.branch = TRY_ARG(call, optional<std::string>("branch"));
    auto project_id = TRY_ARG(call, optional<std::string>("projectId"));
    auto record = create_thread_in_project(ctx.threads, ctx.projects, std::move(thread), project_id);
    // The project is announced and the roots followed only after a successful creation. A thread
    // without a project announces nothing, as no project's list changed.
    if (record) {
        if (project_id) projects::announce_projects_changed(app::events::app_events(), {*project_id});
        local_history_follow_all(ctx);
    }
    call.answer(record);
}

void thread_rename(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto name = TRY_ARG(call, required<std::string>("name"));
    call.answer(rename_thread_command(ctx.threads, id, name));
}

void thread_copy_name(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        auto name = TRY(suggest_copy_name(ctx.threads, id));
        return nlohmann::ordered_json{{"name", name}};
    }());
}

void thread_add_root(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("threadId"));
    auto repo = TRY_ARG(call, required<app::AbsolutePath>("repo"));
    auto role = TRY_ARG(call, required<Role>("role"));
    // The path goes through its text form just as in a repository selection, so the same folder is
    // named alike whether mounted at creation or added later.
    call.answer(add_thread_root_command(ctx.threads, id, app::path_from_text(repo.path.string()), role));
}

void thread_dirty_check(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        return dirty_check_json(TRY(thread_root_changes(ctx.threads, id)));
    }());
}

void thread_merge_check(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    call.answer([&]() -> Result<nlohmann::ordered_json> {
        return merge_check_json(TRY(thread_root_merges(ctx.threads, id)));
    }());
}

void thread_delete(app::CommandCall call, Context& ctx) {
    auto id = TRY_ARG(call, required<std::string>("id"));
    auto confirm_dirty = TRY_ARG(call, required<bool>("confirmDirty"));
    auto confirm_unmerged = TRY_ARG(call, required<bool>("confirmUnmerged"));
    // Both confirmations are required arguments and are passed on unchanged; whether they suffice
    // is decided by the deletion request, not here.
    call.answer(request_thread_deletion(ctx.threads, ctx.queue, id, confirm_dirty, confirm_unmerged));
}

void conversation_latest(app::CommandCall call, Context&) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto latest = latest_conversation_view(thread_id);
    // Three outcomes are kept apart: a failed read rejects the call, a thread without a
    // conversation resolves to the JSON text null, and a found one resolves to its object.
    if (!latest) return call.reject_error(errors::io_error(latest.error().message()));
    if (!*latest) return call.resolve_text("null");
    std::string text;
    // The JSON is written straight into a string and handed over as text, without building a JSON
    // value first.
    conversation_json(text, **latest);
    call.resolve_text(std::move(text));
}

void fs_read_range(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    auto offset = TRY_ARG(call, required<std::uint64_t>("offset"));
    auto len = TRY_ARG(call, required<std::uint32_t>("len"));
    // Names that are not UTF-8 come as the text the listings gave for them.
    call.answer(read_thread_range(ctx.threads, thread_id, app::path_from_text(root),
                                  app::path_from_text(path), offset, len));
}

void fs_read_data_url(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    call.answer(
        read_thread_data_url(ctx.threads, thread_id, app::path_from_text(root), app::path_from_text(path)));
}

void git_status(app::CommandCall call, Context& ctx) {
    // A root that is not UTF-8 comes as the text vcs_roots and the thread records gave for it.
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    // The call moves into the job, so the root had to be decoded before this line and the command
    // must not touch the call afterwards. The root is captured by copy, but the registry by
    // reference, so it must outlive the job.
    ctx.runtime.spawn_blocking([call = std::move(call), &threads = ctx.threads, root]() mutable {
        call.answer(status_with_drift(threads, root, app::events::app_events()));
    });
}

void git_watch(app::CommandCall call, Context& ctx) {
    auto roots = TRY_ARG(call, required<std::vector<std::string>>("roots"));
    std::vector<fs::path> folders;
    for (const auto& root : roots) folders.emplace_back(app::path_from_text(root));
    auto& governance = ctx.governance;
    // The callback can run long after this command has returned. It captures the governance cache
    // itself, not the context or any local, so the cache must live as long as the watch.
    auto watched = ctx.watched_roots.watch(folders, [&governance](const std::string& root, bool model) {
        auto emit = [](std::string_view name, const std::string& root_text) {
            // The root by the text the page watches it by.
            if (auto sent =
                    app::events::try_emit(name, app::to_wire(nlohmann::json(app::path_to_text(root_text))));
                !sent)
                app::log_error("[ipc] " + std::string(name) + " could not be emitted: " + sent.error());
        };
        // Every reported change announces the git status; the governance part below follows only
        // when the model flag is set.
        emit("git_status_changed", root);
        if (!model) return;
        // The cached entry is dropped before the event goes out. In the other order, a page that
        // reads again on the event could still get the old governance.
        ignore_failure(governance.forget(root),
                       "a poisoned cache answers poisoned to every reader; the change is still announced");
        emit("governance_changed", root);
    });
    // A missing root fails the answer but not the watch of the others.
    local_history_follow_all(ctx);
    call.answer(watched);
}

}  // namespace tarnwick::threads
