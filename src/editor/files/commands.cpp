/*
 * Unpacks the arguments of the file manager's commands, hands them to the matching operation and
 * answers the call with that operation's result. The handlers keep no state of their own: the
 * operations share `ctx.ops`, and path rules and failures come back from them as results. Copy,
 * merge copy, delete and the folder comparison can run long, so they move the call into a
 * `spawn_blocking` job and answer from there; the others answer before they return. Those jobs
 * hold `ctx.ops` by reference, so the `Context` must outlive every job started from it.
 */
#include "editor/files/commands.h"

#include <string>
#include <vector>

#include "core/error_log.h"
#include "core/path_text.h"
#include "editor/files/compare.h"
#include "editor/files/ignore.h"

namespace tarnwick::editor::files {

// Every root and path the page sends is the text the listings gave (core/path_text): a name that is
// not UTF-8 comes back as its bytes.

void fs_create_dir(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    call.answer(create_folder(ctx.ops, thread_id, root, path));
}

void fs_create_file(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    call.answer(create_empty_file(ctx.ops, thread_id, root, path));
}

void fs_create_file_bytes(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    // Taken as raw JSON so that the checks below decide what counts as a byte and every refusal
    // names the `data` argument.
    auto data = TRY_ARG(call, required<nlohmann::json>("data"));
    // Rejects the call with the reason. Each use returns straight after it, so a refused call
    // never reaches the answer at the end.
    const auto refuse = [&](std::string_view why) {
        call.reject_text("invalid args `data` for command `fs_create_file_bytes`: " + std::string(why));
    };
    if (!data.is_array()) return refuse("expected a list of bytes");
    // The count is checked before the buffer is reserved, so an oversized list costs no second
    // allocation. A list of exactly `kBytesLimit` values is accepted, and so is an empty one.
    if (data.size() > kBytesLimit) return refuse("more than " + std::to_string(kBytesLimit) + " bytes");
    std::string bytes;
    bytes.reserve(data.size());
    for (const auto& value : data) {
        // The type test comes first, so `get` runs on unsigned integers only. 0 and 255 pass; 256,
        // -1, 1.5 and "7" are refused, and one bad value refuses the whole list before any file is
        // created.
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255)
            return refuse("a value is not a byte");
        // The cast keeps the eight bits even where `char` is signed: 200 is stored as the byte
        // 0xC8.
        bytes.push_back(static_cast<char>(value.get<std::uint64_t>()));
    }
    call.answer(create_file_with_bytes(ctx.ops, thread_id, root, path, bytes));
}

void fs_copy(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto from = app::path_from_text(TRY_ARG(call, required<std::string>("from")));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto to = app::path_from_text(TRY_ARG(call, required<std::string>("to")));
    // The job takes the call by move, since it is the one to answer it, and copies of the
    // arguments, since this handler's locals may be gone before the job runs.
    ctx.runtime.spawn_blocking([call = std::move(call), &ops = ctx.ops, thread_id, from, root, to]() mutable {
        call.answer(copy_into_root(ops, thread_id, from, root, to));
    });
}

void fs_copy_merge(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto source_root = app::path_from_text(TRY_ARG(call, required<std::string>("sourceRoot")));
    auto destination_root = app::path_from_text(TRY_ARG(call, required<std::string>("destinationRoot")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto overwrite = TRY_ARG(call, required<bool>("overwrite"));
    // Checked before the job is started: with no history service the merge copy is refused here,
    // so no file is touched.
    if (!ctx.ops.history.service()) {
        call.answer(
            Result<void>(std::unexpected(errors::not_implemented("the local history has not been started"))));
        return;
    }
    ctx.runtime.spawn_blocking([call = std::move(call), &ops = ctx.ops, thread_id, source_root,
                                destination_root, path, overwrite]() mutable {
        call.answer(merge_copy(ops, thread_id, source_root, destination_root, path, overwrite));
    });
}

void fs_move(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto to_dir = app::path_from_text(TRY_ARG(call, required<std::string>("toDir")));
    call.answer(move_entry(ctx.ops, thread_id, root, path, to_dir));
}

void fs_rename(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto name = app::path_from_text(TRY_ARG(call, required<std::string>("name")));
    call.answer(rename_entry(ctx.ops, thread_id, root, path, name));
}

void fs_delete(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    // All paths of one delete go with a single root, and the whole list is answered by one result.
    auto paths = app::paths_from_text(TRY_ARG(call, required<std::vector<std::string>>("paths")));
    ctx.runtime.spawn_blocking([call = std::move(call), &ops = ctx.ops, thread_id, root, paths]() mutable {
        call.answer(delete_entries(ops, thread_id, root, paths));
    });
}

// Takes no path: what is undone depends on the thread id and on what the operations hold for that
// thread.
void fs_undo(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    call.answer(undo_last_move(ctx.ops, thread_id));
}

void fs_set_writable(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto writable = TRY_ARG(call, required<bool>("writable"));
    call.answer(set_writable(ctx.ops, thread_id, root, path, writable));
}

void fs_probe(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    call.answer(probe_file(ctx.ops, thread_id, root, path));
}

void fs_compare_directories(app::CommandCall call, Context& ctx) {
    (void)TRY_ARG(call, optional<std::string>("threadId"));
    auto left = app::path_from_text(TRY_ARG(call, required<std::string>("left")));
    auto right = app::path_from_text(TRY_ARG(call, required<std::string>("right")));
    // The number under which `run_compare_request` registers the comparison, which gives it the
    // token it can be cancelled by.
    auto request = TRY_ARG(call, required<std::uint32_t>("request"));
    auto channel = TRY_ARG(call, required<app::Channel>("onProgress"));
    ctx.runtime.spawn_blocking(
        [call = std::move(call), &ops = ctx.ops, left, right, request, channel]() mutable {
            // The steps that can fail sit in a lambda called on the spot, so each early return
            // lands in `answer` and the call is answered once, at the end of the job.
            auto answer = [&]() -> Result<std::vector<CompareEntry>> {
                // Both sides lie in a thread's roots: a page script must not read the whole disk.
                auto left_folder = guard_source_path(ops.threads, left);
                // The left side is checked first, so when both folders are refused the left one's
                // error is answered.
                if (!left_folder) return std::unexpected(left_folder.error());
                auto right_folder = guard_source_path(ops.threads, right);
                if (!right_folder) return std::unexpected(right_folder.error());
                // Each side gets the globs of its own folder, looked up by the path the page sent;
                // the defaults serve when no lookup has been set.
                auto globs = [&](const std::string& folder) {
                    return ops.exclude_globs ? ops.exclude_globs(folder) : default_exclude_globs();
                };
                CompareReporter reporter([&channel](const CompareProgress& progress) {
                    // A progress that can't be sent is only logged; the comparison goes on and its
                    // answer still follows.
                    if (auto sent = channel.send(to_json(progress)); !sent)
                        app::log_error("[compare] a progress could not be sent: " + sent.error());
                });
                // The walk uses the folders the guard returned, not the paths the page sent.
                return run_compare_request(request, {*left_folder, globs(left)},
                                           {*right_folder, globs(right)}, reporter);
            }();
            call.answer(answer);
        });
}

// Unlike the other handlers, this one passes root and path on as the text it received, and hands
// over the thread id even when it is absent.
void fs_list(app::CommandCall call, Context& ctx) {
    auto root = TRY_ARG(call, required<std::string>("root"));
    auto path = TRY_ARG(call, required<std::string>("path"));
    auto thread_id = TRY_ARG(call, optional<std::string>("threadId"));
    // Filled by position, so the order here must follow the order of the fields in `ListingPorts`.
    const ListingPorts ports{ctx.ops.threads, ctx.ops.exclude_globs, ctx.ops.state.listing_status,
                             ctx.ops.project_folders};
    call.answer(list_directory_entries(ports, thread_id, root, path));
}

}  // namespace tarnwick::editor::files
