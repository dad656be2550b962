// What the front end and the phone receive about projects: the project summary, its external
// folders and the recent-list entry, built fresh from the project file, the stored state, the known
// threads and the development records; plus the small value sets and answer records of the project
// commands and how their arguments are read.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "projects/project_file.h"
#include "projects/state_store.h"

namespace tarnwick::projects {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// One entry of the project file's `externals` as the front end sees it.
struct ExternalFolder {
    std::string path;
    bool outside = false;   // not strictly below the root (the root itself counts as outside)
    bool missing = false;   // nothing can be found at the resolved folder
    bool portable = false;  // the declared text is relative, so it moves with the repository
};

struct ProjectSummary {
    std::string id;
    std::string name;
    std::string description;
    std::string root;
    std::vector<ExternalFolder> externals;
    std::optional<std::string> agent_profile_id;
    bool open = false;
    std::optional<ProjectView> view;
    std::vector<std::string> thread_ids;
    std::vector<ordered_json> developments;
    std::optional<std::string> duplicate_of;
    std::optional<std::string> source_repository;
    std::optional<std::string> trunk;
    std::optional<bool> auto_propose;
    std::optional<BootstrapStage> bootstrap;
    bool delegate_off = false;  // written only when true
};

struct RecentProject {
    std::string id;
    std::string name;
    std::string root;
    bool missing = false;
    std::optional<std::string> last_opened_at;
};

// Where a repository's work lives.
enum class Residence { github, stellwort };
// Why a development thread's launch had to do without its instructions.
enum class InstructionsDegradation { no_documents, entry_unavailable };
// What opening an imported project did.
enum class OpenOutcome { opened, created, already_open };

std::string_view to_text(Residence residence);
std::string_view to_text(InstructionsDegradation degradation);
std::string_view to_text(OpenOutcome outcome);

// The trunk of one repository and where it came from.
struct RepoTrunk {
    std::string repo;
    std::string trunk;
    TrunkSource trunk_source = TrunkSource::default_;
};

// One repository of a development launch.
struct PlannedBranch {
    std::string repository;
    std::string branch;
    std::string trunk;
    TrunkSource trunk_source = TrunkSource::default_;
};

// Whether a folder is the top of a git working folder and its origin the expected repository.
struct FolderCheck {
    bool is_git = false;
    std::optional<std::string> origin;
    bool matches = false;
};

struct UpgradeChange {
    std::string file;
    std::string what;
};

struct UpgradeStep {
    std::string to;
    std::vector<std::string> adrs;
    std::string title;
    std::vector<UpgradeChange> changes;
};

struct RegeneratedFile {
    std::string file;
    std::string why;
};

enum class ImportProjectState { existing, none, unreadable };

// What a folder to import already holds as a project.
struct ImportProjectCheck {
    ImportProjectState state = ImportProjectState::none;
    std::optional<std::string> name;
    bool already_open = false;
    std::optional<std::string> duplicate_of;
    std::optional<std::string> reason;
};

struct ImportProbe {
    std::string from;
    bool stamped = false;
    std::string to;
    bool behind = false;
    std::vector<UpgradeStep> steps;
    std::vector<RegeneratedFile> regenerate;
    bool git = false;
    bool dirty = false;
    std::vector<std::string> dirty_entries;
    ImportProjectCheck project;
};

struct ImportRepository {
    std::string id;
    std::string path;
    bool exists = false;
    bool already_external = false;
    std::string declared_path;
    std::string remote;
};

struct ImportProblem {
    std::string file;
    std::string what;
    std::string message;
};

struct ImportResult {
    bool adapted = false;
    ProjectSummary project;
    OpenOutcome opened = OpenOutcome::opened;
    std::vector<ImportRepository> repositories;
    std::vector<ImportProblem> problems;
};

// ---- Building ------------------------------------------------------------------------------

std::vector<ExternalFolder> external_folders(const fs::path& root,
                                             const std::vector<DeclaredExternal>& externals);

// Thread ids are kept only when they name a known thread; developments are the readable records of
// the state's development ids.
ProjectSummary build_project_summary(const fs::path& root, const Declared& declared,
                                     const std::optional<MachineState>& state,
                                     const std::vector<std::string>& known_thread_ids,
                                     std::optional<std::string> duplicate_of);

// `name` is the project file's name, else the root's last component, else the project id.
RecentProject recent_project_entry(const MachineState& state);

// ---- Written forms ---------------------------------------------------------------------------

// Fields in the record's order (command answers).
ordered_json to_json(const ExternalFolder&);
ordered_json to_json(const ProjectSummary&);
ordered_json to_json(const RecentProject&);
ordered_json to_json(const RepoTrunk&);
ordered_json to_json(const PlannedBranch&);
ordered_json to_json(const FolderCheck&);
ordered_json to_json(const ImportProjectCheck&);
ordered_json to_json(const ImportProbe&);
ordered_json to_json(const ImportResult&);
// The phone's form: every object's members in the byte order of their names.
nlohmann::json to_json_value(const ExternalFolder&);
nlohmann::json to_json_value(const ProjectSummary&);

// Compact JSON text.
std::string write_project_json(const ProjectSummary& summary);
std::string write_recent_project_json(const RecentProject& recent);
std::string write_projects_json(const std::vector<ProjectSummary>& summaries);
std::string write_recent_projects_json(const std::vector<RecentProject>& recents);
// {"path": ...}, the answer of a declared repository's clone.
std::string write_clone_path_json(std::string_view path);

// ---- Arguments -------------------------------------------------------------------------------

// `view`: optional; absent or null is none, else "flat" or "folders". A refusal is the shell's
// invalid-arguments text naming the command and the key (argumentInvalid, that text its message).
Result<std::optional<ProjectView>> read_view_argument(const nlohmann::json& args, std::string_view command);
// `residence`: required; "github" or "stellwort", or an object naming one of them with a null value.
Result<Residence> read_residence_argument(const nlohmann::json& args, std::string_view command);

}  // namespace tarnwick::projects
