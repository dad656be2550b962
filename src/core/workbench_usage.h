// What areas below the plugins tell the plugins that observe the workbench's usage: an agent
// session's state, a finished run, the application starting and closing. The plugin host puts its
// observers in the one process-wide slot; until then, and while none of them listens, telling costs
// one atomic read and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace tarnwick::app::usage {

enum class SessionPhase { starting, running, exited };
struct SessionState {
    SessionPhase state = SessionPhase::running;
    std::optional<std::int64_t> exit;
};
struct RunFinished {
    std::optional<std::int64_t> exit;
};
// The page reports "ready"; the workbench itself tells "started" and "closing".
enum class LifecyclePhase { started, ready, closing };
struct AppLifecycle {
    std::optional<std::uint64_t> ms;
    LifecyclePhase phase = LifecyclePhase::ready;
};

using WorkbenchUsage = std::variant<SessionState, RunFinished, AppLifecycle>;

// The plugin host's side of the slot.
class UsageObservers {
public:
    virtual ~UsageObservers() = default;
    virtual bool usage_listening() const = 0;
    // Without a window and without a project.
    virtual void publish_workbench_usage(const WorkbenchUsage& usage) = 0;
};

// Makes `observers` the process-wide ones, the listening flag copied from them; earlier ones are let go.
void register_process_hub(const std::shared_ptr<UsageObservers>& observers);
// Empties the slot when it holds `observers`; the flag goes down with them.
void unregister_process_hub(const UsageObservers* observers);
// Told by observers whose listening changed; counts only while they hold the slot.
void process_hub_listening_changed(const UsageObservers* observers, bool listening);

bool process_usage_listening();
// Nothing at all while nobody listens; never fails the caller.
void publish_process_usage(const WorkbenchUsage& usage);

}  // namespace tarnwick::app::usage
