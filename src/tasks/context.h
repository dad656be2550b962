// What the task commands reach: the delivery state and its passes, the watcher of the tasks folder,
// the ports the delivery pass types through, and callbacks into areas above this one (recent
// projects, thread records, developments, the save dialog), which the assembly binds.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "tasks/delivery.h"
#include "tasks/delivery_pass.h"
#include "tasks/watch.h"

namespace tarnwick::tasks {

using SaveTargetDone = std::move_only_function<void(Result<std::optional<std::filesystem::path>>)>;

struct Context {
    Delivery& delivery;
    DeliveryPasses& passes;
    WatchedTasks& watched;
    DeliveryPorts ports;
    app::events::EmitEvent emit = app::events::app_events();
    // The root folders of the recent projects.
    std::function<Result<std::vector<std::string>>()> recent_project_roots;
    // Thread id to development id, for the threads of the maker's folder that belong to one.
    std::function<Result<std::map<std::string, std::string>>()> thread_developments;
    // The development's name (its id when the name is blank) when it exists and has a root.
    std::function<std::optional<std::string>(std::string_view development_id)> development_in_progress;
    // The governance tasks still pending for the thread's development: {artifact, empty, root, tasks,
    // offBranch} each.
    std::function<Result<nlohmann::ordered_json>(std::string_view thread_id)> pending_tasks_of_thread;
    // The native save dialog: title, proposed name, one filter (name, extension).
    std::function<void(std::string title, std::string file_name, std::string filter, std::string extension,
                       SaveTargetDone done)>
        choose_save_target;

    DeliveryDeps deps() { return {delivery, passes, ports}; }
};

}  // namespace tarnwick::tasks
