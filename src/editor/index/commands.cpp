/*
 * Handles the editor's index commands and makes, on first need, the hub they share. Each handler
 * reads its arguments, then calls thread_root_hub, which gets the hub through index_hub, checks
 * that the root belongs to the thread and fetches that root's index. The handler answers from that
 * index or rejects the call with the error it got. The hub sits in EditorIndexState behind a once
 * flag and an atomic flag, so commands may race to create it.
 */
#include "editor/index/commands.h"

#include <algorithm>
#include <utility>

#include "code_languages/paths.h"
#include "core/folders.h"
#include "core/path_text.h"
#include "core/shared_ops.h"
#include "core/try.h"

namespace tarnwick::editor::index {

// The acquire load pairs with the release store in set_once: hub_ is a plain pointer and may be
// read here only after the flag shows true. While another thread is still inside init this answers
// null at once instead of waiting.
std::shared_ptr<IndexHub> EditorIndexState::hub() const {
    return set_.load(std::memory_order_acquire) ? hub_ : nullptr;
}

std::shared_ptr<IndexHub> EditorIndexState::set_once(const std::function<std::shared_ptr<IndexHub>()>& init) {
    // If init throws, call_once leaves the flag unspent and the next caller runs its own init.
    std::call_once(once_, [&] {
        hub_ = init();
        // Stored after hub_ is written; the other way round, hub() could read the pointer during
        // the write.
        set_.store(true, std::memory_order_release);
    });
    return hub_;
}

std::shared_ptr<IndexHub> init_index_hub(const HubMakers& makers, fs::path data_folder,
                                         std::shared_ptr<const ExcludeProvider> exclude) {
    auto roots = makers.roots_provider ? makers.roots_provider() : nullptr;
    // Used when no maker is bound or it returns null. The substitute answers empty lists, so the
    // hub still has a provider to call.
    if (!roots)
        roots =
            std::make_shared<const RootsProvider>([](std::string_view) { return std::vector<fs::path>{}; },
                                                  [](const fs::path&) { return std::vector<std::string>{}; });
    return new_index_hub(std::move(data_folder), std::move(roots), std::move(exclude), makers.open_index,
                         makers.now ? makers.now : Clock::now);
}

Result<std::shared_ptr<IndexHub>> index_hub(EditorIndexState& state) {
    if (auto hub = state.hub()) return hub;
    // Resolved before set_once so that a failure returns without spending the once flag, and a
    // later call can try again.
    auto data_folder = TRY(app::ui_state_dir());
    auto exclude = state.makers.exclude_provider ? state.makers.exclude_provider() : nullptr;
    // A caller that finds the cell set by now drops what it prepared.
    return state.set_once(
        [&] { return init_index_hub(state.makers, std::move(data_folder), std::move(exclude)); });
}

void release_thread_index(EditorIndexState& state, std::string_view thread_id) {
    if (auto hub = state.hub()) hub->forget_thread(thread_id);
}

Result<std::shared_ptr<RootHub>> thread_root_hub(EditorIndexState& state, std::string_view thread_id,
                                                 std::string_view root) {
    auto hub = TRY(index_hub(state));
    const fs::path folder{std::string(root)};
    const auto& provider = hub->roots_provider();
    // A repository's main checkout is one root as a whole, never a folder inside it.
    const auto repositories = provider.repositories_of_thread ? provider.repositories_of_thread(thread_id)
                                                              : std::vector<fs::path>{};
    // Both sides are normalised and must be equal: with repository /repo, the folder /repo itself
    // passes here, while /repo/src can pass only through the thread's roots below.
    const bool main_checkout = std::ranges::any_of(repositories, [&](const fs::path& repository) {
        return app::normalize_path(repository) == app::normalize_path(folder);
    });
    if (!main_checkout && !languages::is_within_roots(provider.roots_of_thread(thread_id), folder)) {
        EditorError error{
            .kind = EditorErrorKind::editor_root_foreign,
            .message = std::string(root) + " is not a root of thread '" + std::string(thread_id) + "'"};
        error.root = std::string(root);
        error.thread_id = std::string(thread_id);
        return std::unexpected(errors::editor_failure(std::move(error)));
    }
    auto index = TRY(hub->fetch(thread_id, RootKey(folder)));
    // The maker's open_index can be replaced, so the fetched index need not be a RootHub; the cast
    // then gives null and the caller gets an error.
    auto real = std::dynamic_pointer_cast<RootHub>(index);
    if (!real) return std::unexpected(errors::not_implemented("the editor index"));
    return real;
}

void index_status(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto hub = thread_root_hub(ctx.state, thread_id, root);
    if (!hub) return call.reject_error(hub.error());
    call.answer(to_json((*hub)->status()));
}

void mark_recent(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto hub = thread_root_hub(ctx.state, thread_id, root);
    if (!hub) return call.reject_error(hub.error());
    call.answer((*hub)->mark_recent_file(path));
}

void remove_recent(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto path = app::path_from_text(TRY_ARG(call, required<std::string>("path")));
    auto hub = thread_root_hub(ctx.state, thread_id, root);
    if (!hub) return call.reject_error(hub.error());
    call.answer((*hub)->forget_recent_file(path));
}

void recent_files(app::CommandCall call, Context& ctx) {
    auto thread_id = TRY_ARG(call, required<std::string>("threadId"));
    auto root = app::path_from_text(TRY_ARG(call, required<std::string>("root")));
    auto limit = TRY_ARG(call, optional<std::uint32_t>("limit"));
    auto hub = thread_root_hub(ctx.state, thread_id, root);
    if (!hub) return call.reject_error(hub.error());
    // Started as an explicit array, so that a root without recent files answers [] and not null.
    auto out = nlohmann::ordered_json::array();
    for (const auto& key : (*hub)->list_recent_files(limit)) out.push_back(app::path_to_text(key));
    call.answer(out);
}

}  // namespace tarnwick::editor::index
