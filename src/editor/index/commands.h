// The editor index's shared state: a cell that holds the hub once the first index command or the git
// watch has made it, and how the hub is made. A thread's deletion only uses a hub already made.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/command_call.h"
#include "core/command_index.h"
#include "core/error.h"
#include "editor/index/hub.h"
#include "editor/index/root_hub.h"

namespace tarnwick::editor::index {

// What the hub is made from, bound by the assembly before any command arrives: the editor sees
// neither threads nor version control.
struct HubMakers {
    std::function<std::shared_ptr<const RootsProvider>()> roots_provider;
    std::function<std::shared_ptr<const ExcludeProvider>()> exclude_provider;
    // The real root indexes; tests put their own in.
    OpenRootIndex open_index = open_root_hub;
    std::function<Clock::time_point()> now = Clock::now;
};

// Set once, never changed after.
class EditorIndexState {
public:
    HubMakers makers;

    // The hub when it is made; none before. Never makes it.
    std::shared_ptr<IndexHub> hub() const;
    // Runs `init` when the cell is empty and stores what it made; a caller that arrives while another
    // runs it waits for it. Answers the hub of the cell.
    std::shared_ptr<IndexHub> set_once(const std::function<std::shared_ptr<IndexHub>()>& init);

private:
    std::once_flag once_;
    std::atomic<bool> set_{false};
    std::shared_ptr<IndexHub> hub_;
};

// The cell's once-only initialisation: the roots provider made now, the data folder and exclude
// provider that the caller prepared.
std::shared_ptr<IndexHub> init_index_hub(const HubMakers& makers, fs::path data_folder,
                                         std::shared_ptr<const ExcludeProvider> exclude);

// The hub, made on the first call: noHomeDir while the data folder cannot be resolved, and the cell
// stays empty. The data folder is read once, so a later QUORREL_HOME does not move the index.
Result<std::shared_ptr<IndexHub>> index_hub(EditorIndexState& state);

// A deleted thread's part of the hub, when there is one.
void release_thread_index(EditorIndexState& state, std::string_view thread_id);

// The root index of the thread's root, opened on first use: editorRootForeign "<root> is not a
// root of thread '<id>'" when the root is not one of the thread's.
Result<std::shared_ptr<RootHub>> thread_root_hub(EditorIndexState& state, std::string_view thread_id,
                                                 std::string_view root);

struct Context {
    EditorIndexState& state;
};

void index_status(app::CommandCall call, Context& ctx);
void mark_recent(app::CommandCall call, Context& ctx);
void remove_recent(app::CommandCall call, Context& ctx);
void recent_files(app::CommandCall call, Context& ctx);

inline constexpr auto kCommands = std::to_array<app::CommandRow<Context>>({
    {"index_status", app::CommandMode::asynchronous, &index_status},
    {"mark_recent", app::CommandMode::asynchronous, &mark_recent},
    {"remove_recent", app::CommandMode::asynchronous, &remove_recent},
    {"recent_files", app::CommandMode::asynchronous, &recent_files},
});

}  // namespace tarnwick::editor::index
