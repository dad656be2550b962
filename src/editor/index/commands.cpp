#include "editor/index/commands.h"

#include <utility>

#include "core/folders.h"
#include "core/try.h"

namespace tarnwick::editor::index {

std::shared_ptr<IndexHub> EditorIndexState::hub() const {
    return set_.load(std::memory_order_acquire) ? hub_ : nullptr;
}

std::shared_ptr<IndexHub> EditorIndexState::set_once(const std::function<std::shared_ptr<IndexHub>()>& init) {
    std::call_once(once_, [&] {
        hub_ = init();
        set_.store(true, std::memory_order_release);
    });
    return hub_;
}

std::shared_ptr<IndexHub> init_index_hub(const HubMakers& makers, fs::path data_folder,
                                         std::shared_ptr<const ExcludeProvider> exclude) {
    auto roots = makers.roots_provider ? makers.roots_provider() : nullptr;
    if (!roots)
        roots =
            std::make_shared<const RootsProvider>([](std::string_view) { return std::vector<fs::path>{}; },
                                                  [](const fs::path&) { return std::vector<std::string>{}; });
    return new_index_hub(std::move(data_folder), std::move(roots), std::move(exclude), makers.open_index,
                         makers.now ? makers.now : Clock::now);
}

Result<std::shared_ptr<IndexHub>> index_hub(EditorIndexState& state) {
    if (auto hub = state.hub()) return hub;
    auto data_folder = TRY(app::ui_state_dir());
    auto exclude = state.makers.exclude_provider ? state.makers.exclude_provider() : nullptr;
    // A caller that finds the cell set by now drops what it prepared.
    return state.set_once(
        [&] { return init_index_hub(state.makers, std::move(data_folder), std::move(exclude)); });
}

void release_thread_index(EditorIndexState& state, std::string_view thread_id) {
    if (auto hub = state.hub()) hub->forget_thread(thread_id);
}

}  // namespace tarnwick::editor::index
