// One initiative of the coordination server read, changed under its edition, archived, copied into
// the general task list, or made from a task of that list. Each answers its record or the
// application error `residentRefused` (after logging the refusal once); the server checks editions,
// the workbench sends the one the page saw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "machine/preferences.h"
#include "stellwort/initiatives/residents.h"
#include "stellwort/records.h"
#include "tasks/operations.h"
#include "tasks/register.h"

namespace tarnwick::stellwort::initiatives {

// What the known project folders and the preferences are, read once at a command's start.
struct Known {
    machine::Preferences preferences;
    std::vector<std::string> folders;
};

struct InitiativeEdit {
    std::int64_t edition = 0;
    std::string title;
    std::string description;
    tasks::TaskState state = tasks::TaskState::pending;
    std::optional<tasks::TaskPriority> priority;
    std::optional<std::string> project;
};

Result<Resident> get_resident(const Known& known, std::string_view id);
Result<Resident> update_resident(const Known& known, std::string_view id, const InitiativeEdit& edit);
Result<Resident> archive_resident(const Known& known, std::string_view id, std::int64_t edition);

// Adds the initiative to the register as a new task ("user"'s, with its state set after the
// addition when not pending) and answers the register's tasks.
Result<tasks::TaskList> copy_initiative(const Known& known, const fs::path& general_list,
                                        std::string_view id);

struct PublishAnswer {
    PublishOutcome outcome = PublishOutcome::created;
    Resident initiative;
};
nlohmann::ordered_json to_json(const PublishAnswer& answer);

// Reserves an id on the task (a "resident" line, once), asks the server to create the initiative
// of that id, and drops the task when the server holds it: a try that failed anywhere can be made
// again without a second initiative.
Result<PublishAnswer> publish_task(const Known& known, const fs::path& general_list, std::uint64_t task_id);

}  // namespace tarnwick::stellwort::initiatives
