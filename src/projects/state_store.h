// The machine-local state of each project: one JSON file per project in the `projects` folder of the
// data folder. Nothing is cached and no lock is taken here; callers that read, change and write back
// a state hold the registry's operations lock around the whole sequence.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "projects/record_json.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// How a project's threads are listed: one flat list, or grouped by its folders.
enum class ProjectView { flat, folders };
// How far a project's bootstrap has gone.
enum class BootstrapStage { pending, launched, tasks_added };

std::string_view to_text(ProjectView view);
std::string_view to_text(BootstrapStage stage);
std::optional<ProjectView> project_view_from_text(std::string_view text);
std::optional<BootstrapStage> bootstrap_stage_from_text(std::string_view text);

// A named group of a project's threads.
struct Folder {
    std::string id;
    std::string name;
    std::vector<std::string> thread_ids;
};

struct MachineState {
    std::string id;
    std::string root;
    std::vector<std::string> thread_ids;
    std::vector<Folder> folders;
    std::vector<std::string> development_ids;
    // Whole development records that older states carried; moved out to the developments store on load.
    std::vector<ordered_json> developments;
    std::vector<std::string> order;
    std::optional<ProjectView> view;
    std::optional<std::string> active_thread;
    bool open = false;
    std::optional<std::string> last_opened_at;
    std::optional<BootstrapStage> bootstrap;
    bool hidden_from_recents = false;
    bool delegate_off = false;
    detail::ExtraKeys extra;
};

// The file's text: indented two spaces, known keys in their fixed order, unknown keys after them
// by key; no line break after the closing brace. A text that cannot be written is ioError.
Result<std::string> machine_state_text(const MachineState& state);
// A text that is no state record is recordUnreadable, the reader's words as its message.
Result<MachineState> parse_machine_state(std::string_view text);

// <data folder>/projects.
Result<fs::path> projects_folder();
// <projects folder>/<id>.json; an id that is not one plain path component is refused, because ids
// come from repositories' project files.
Result<fs::path> project_state_path(std::string_view id);

// The state, or none when the project has none or its file is unreadable (logged).
Result<std::optional<MachineState>> load_project_state(std::string_view id);
Result<void> save_project_state(const MachineState& state);
// A state that does not exist counts as removed.
Result<void> remove_project_state(std::string_view id);
// Every readable state of the folder, in the order the file system lists them.
Result<std::vector<MachineState>> list_project_states();

// The known threads whose record has a worktree under <root>/.worktrees: the threads a project made,
// told by the thread records alone when the project's own record is lost.
std::vector<std::string> thread_ids_under_root(const fs::path& root,
                                               const std::vector<std::string>& known_thread_ids);

// Moves the state's embedded development records into `developments_folder`; answers whether the
// state changed.
bool move_embedded_developments(MachineState& state, const fs::path& developments_folder);

}  // namespace tarnwick::projects
