/*
 * Gathers what is known about a project into summary and recent-list records, turns records into
 * JSON, and reads two command arguments. build_project_summary and recent_project_entry combine
 * the project file, the stored state and the disk. The to_json overloads build on one another for
 * nested records, and the write_ functions pass their result through app::to_wire. This code keeps
 * no state between calls, so a caller that needs fresh values builds the record again. The to_text
 * words are part of the written form, so changing one changes what receivers read.
 */
#include "projects/summary.h"

#include <algorithm>

#include "core/folders.h"
#include "core/record_reader.h"
#include "core/wire.h"
#include "projects/development_records.h"

namespace tarnwick::projects {
namespace {

// Writes an absent value as null, for keys that stay in the object even without a value. Both arms
// are spelled as ordered_json because the conditional needs one common type.
ordered_json optional_text(const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Supplies the type word for the `invalid type` refusals of the two argument readers. Signed,
// unsigned and floating-point numbers are separate types in the library and share the default, so
// 3 and 2.5 both come out as `number`.
std::string_view json_kind(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "number";
    }
}

std::string_view to_text(ImportProjectState state) {
    // The last state breaks out to the return below the switch, so every path gives a word. With
    // no default label, a compiler can warn when a new enumerator is left unhandled.
    switch (state) {
        case ImportProjectState::existing:
            return "existing";
        case ImportProjectState::none:
            return "none";
        case ImportProjectState::unreadable:
            break;
    }
    return "unreadable";
}

}  // namespace

// write_topology_residence puts these words into the topology file, so they must match the ones
// residence_of and read_residence_argument accept. Whatever is not github comes out as
// `stellwort`; a third enumerator would need its own branch here.
std::string_view to_text(Residence residence) {
    return residence == Residence::github ? "github" : "stellwort";
}

std::string_view to_text(InstructionsDegradation degradation) {
    return degradation == InstructionsDegradation::no_documents ? "noDocuments" : "entryUnavailable";
}

std::string_view to_text(OpenOutcome outcome) {
    switch (outcome) {
        case OpenOutcome::opened:
            return "opened";
        case OpenOutcome::created:
            return "created";
        case OpenOutcome::already_open:
            break;
    }
    return "alreadyOpen";
}

// Gives one entry per declaration, in the declared order. The flags are independent of each other:
// with the root /work/a, a declared `../b` that resolves to /work/b is both outside and portable.
std::vector<ExternalFolder> external_folders(const fs::path& root,
                                             const std::vector<DeclaredExternal>& externals) {
    std::vector<ExternalFolder> out;
    for (const auto& external : externals) {
        const fs::path resolved = resolve_declared_path(root, external.path);
        std::error_code ec;
        // The error_code form reports a failure instead of throwing. Any error counts as missing
        // below, so one folder whose status cannot be read does not stop the rest of the list.
        const auto status = fs::status(resolved, ec);
        out.push_back({.path = external.path,
                       .outside = !relative_path_under(root, resolved).has_value(),
                       .missing = ec || status.type() == fs::file_type::not_found,
                       .portable = !is_absolute_path_text(external.path)});
    }
    return out;
}

// Fills the summary in two stages: first what the project file declares, then what the stored
// state adds. duplicate_of and the known thread ids are the caller's findings and are taken as
// given.
ProjectSummary build_project_summary(const fs::path& root, const Declared& declared,
                                     const std::optional<MachineState>& state,
                                     const std::vector<std::string>& known_thread_ids,
                                     std::optional<std::string> duplicate_of) {
    ProjectSummary summary;
    summary.id = declared.id;
    summary.name = declared.name;
    summary.description = declared.description;
    summary.root = display_text(root);
    summary.externals = external_folders(root, declared.externals);
    summary.agent_profile_id = declared.agent_profile_id;
    summary.duplicate_of = std::move(duplicate_of);
    summary.source_repository = declared.source_repository;
    summary.trunk = declared.trunk;
    summary.auto_propose = declared.auto_propose;
    // A project without stored state still gets a summary: not open, no view or bootstrap stage,
    // and empty thread and development lists.
    if (!state) return summary;
    summary.open = state->open;
    summary.view = state->view;
    summary.bootstrap = state->bootstrap;
    summary.delegate_off = state->delegate_off;
    // The stored order is kept, not the order of the known ids. Stored t1, t2, t3 with known t3,
    // t1 gives t1, t3.
    for (const auto& id : state->thread_ids)
        if (std::find(known_thread_ids.begin(), known_thread_ids.end(), id) != known_thread_ids.end())
            summary.thread_ids.push_back(id);
    // When the developments folder cannot be determined, the list stays empty and the summary
    // still succeeds. A single record that cannot be read drops out alone.
    if (auto folder = app::developments_dir(); folder) {
        for (const auto& id : state->development_ids)
            if (auto record = read_development(*folder, id))
                summary.developments.push_back(std::move(*record));
    }
    return summary;
}

// Also works for a folder that is gone: the entry is then marked missing and named from its path,
// so the list can still show it.
RecentProject recent_project_entry(const MachineState& state) {
    const fs::path root(state.root);
    // is_directory answers false on an error, so the code needs no check of its own: a root that
    // cannot be examined is reported as missing, as is one that is a plain file.
    std::error_code ec;
    RecentProject recent{.id = state.id,
                         .name = {},
                         .root = state.root,
                         .missing = !fs::is_directory(root, ec),
                         .last_opened_at = state.last_opened_at};
    if (auto declared = read_project_file(root); declared) {
        recent.name = declared->name;
    } else {
        // A trailing separator leaves an empty file name; the folder's own name is the one before it.
        fs::path last = root.has_filename() ? root.filename() : root.parent_path().filename();
        // For `/work/app/` the parent is `/work/app` and the name `app`. For `/` the parent is `/`
        // again, its file name is empty, and the project id stands in.
        recent.name = last.empty() ? state.id : display_text(last);
    }
    return recent;
}

ordered_json to_json(const ExternalFolder& external) {
    return {{"path", external.path},
            {"outside", external.outside},
            {"missing", external.missing},
            {"portable", external.portable}};
}

// Absent optionals are left out, while the three lists are written even when empty. ordered_json
// keeps insertion order, so moving an assignment moves the key in the written text.
ordered_json to_json(const ProjectSummary& summary) {
    ordered_json out = ordered_json::object();
    out["id"] = summary.id;
    out["name"] = summary.name;
    out["description"] = summary.description;
    out["root"] = summary.root;
    // Set before the loop because a project with no externals would otherwise have no `externals`
    // key at all.
    out["externals"] = ordered_json::array();
    for (const auto& external : summary.externals) out["externals"].push_back(to_json(external));
    if (summary.agent_profile_id) out["agentProfileId"] = *summary.agent_profile_id;
    out["open"] = summary.open;
    if (summary.view) out["view"] = to_text(*summary.view);
    out["threadIds"] = summary.thread_ids;
    out["developments"] = summary.developments;
    if (summary.duplicate_of) out["duplicateOf"] = *summary.duplicate_of;
    if (summary.source_repository) out["sourceRepository"] = *summary.source_repository;
    if (summary.trunk) out["trunk"] = *summary.trunk;
    // Tests whether a value was declared, not what it is: a declared false is written as false,
    // and only an undeclared one is left out.
    if (summary.auto_propose) out["autoPropose"] = *summary.auto_propose;
    if (summary.bootstrap) out["bootstrap"] = to_text(*summary.bootstrap);
    if (summary.delegate_off) out["delegateOff"] = true;
    return out;
}

ordered_json to_json(const RecentProject& recent) {
    ordered_json out = {
        {"id", recent.id}, {"name", recent.name}, {"root", recent.root}, {"missing", recent.missing}};
    if (recent.last_opened_at) out["lastOpenedAt"] = *recent.last_opened_at;
    return out;
}

ordered_json to_json(const RepoTrunk& trunk) {
    return {
        {"repo", trunk.repo}, {"trunk", trunk.trunk}, {"trunkSource", trunk_source_name(trunk.trunk_source)}};
}

ordered_json to_json(const PlannedBranch& branch) {
    return {{"repository", branch.repository},
            {"branch", branch.branch},
            {"trunk", branch.trunk},
            {"trunkSource", trunk_source_name(branch.trunk_source)}};
}

ordered_json to_json(const FolderCheck& check) {
    return {{"isGit", check.is_git}, {"origin", optional_text(check.origin)}, {"matches", check.matches}};
}

// An absent name is written as null, but an absent duplicateOf or reason has no key, so a reader
// has to handle both forms.
ordered_json to_json(const ImportProjectCheck& check) {
    ordered_json out = {{"state", to_text(check.state)},
                        {"name", optional_text(check.name)},
                        {"alreadyOpen", check.already_open}};
    if (check.duplicate_of) out["duplicateOf"] = *check.duplicate_of;
    if (check.reason) out["reason"] = *check.reason;
    return out;
}

// Works from the inside out: the changes of a step are collected before the step, and the steps
// before the probe. Starting each list from array() makes an empty one come out as [] and not as
// null.
ordered_json to_json(const ImportProbe& probe) {
    ordered_json steps = ordered_json::array();
    for (const auto& step : probe.steps) {
        ordered_json changes = ordered_json::array();
        for (const auto& change : step.changes)
            changes.push_back({{"file", change.file}, {"what", change.what}});
        steps.push_back({{"to", step.to}, {"adrs", step.adrs}, {"title", step.title}, {"changes", changes}});
    }
    ordered_json regenerate = ordered_json::array();
    for (const auto& file : probe.regenerate) regenerate.push_back({{"file", file.file}, {"why", file.why}});
    return {{"from", probe.from},
            {"stamped", probe.stamped},
            {"to", probe.to},
            {"behind", probe.behind},
            {"steps", steps},
            {"regenerate", regenerate},
            {"git", probe.git},
            {"dirty", probe.dirty},
            {"dirtyEntries", probe.dirty_entries},
            {"project", to_json(probe.project)}};
}

// The nested project uses the same overload as the plain project answer, so a field added to the
// summary shows up here as well.
ordered_json to_json(const ImportResult& result) {
    ordered_json repositories = ordered_json::array();
    for (const auto& r : result.repositories)
        repositories.push_back({{"id", r.id},
                                {"path", r.path},
                                {"exists", r.exists},
                                {"alreadyExternal", r.already_external},
                                {"declaredPath", r.declared_path},
                                {"remote", r.remote}});
    ordered_json problems = ordered_json::array();
    for (const auto& p : result.problems)
        problems.push_back({{"file", p.file}, {"what", p.what}, {"message", p.message}});
    return {{"adapted", result.adapted},
            {"project", to_json(result.project)},
            {"opened", to_text(result.opened)},
            {"repositories", repositories},
            {"problems", problems}};
}

// The conversion rebuilds nested objects too, and the std::map behind nlohmann::json does the
// sorting. Both forms take their fields from to_json, so their content cannot drift apart.
nlohmann::json to_json_value(const ExternalFolder& external) { return nlohmann::json(to_json(external)); }

nlohmann::json to_json_value(const ProjectSummary& summary) { return nlohmann::json(to_json(summary)); }

std::string write_project_json(const ProjectSummary& summary) { return app::to_wire(to_json(summary)); }

std::string write_recent_project_json(const RecentProject& recent) { return app::to_wire(to_json(recent)); }

std::string write_projects_json(const std::vector<ProjectSummary>& summaries) {
    ordered_json out = ordered_json::array();
    for (const auto& summary : summaries) out.push_back(to_json(summary));
    return app::to_wire(out);
}

std::string write_recent_projects_json(const std::vector<RecentProject>& recents) {
    ordered_json out = ordered_json::array();
    for (const auto& recent : recents) out.push_back(to_json(recent));
    return app::to_wire(out);
}

std::string write_clone_path_json(std::string_view path) {
    return app::to_wire(ordered_json{{"path", std::string(path)}});
}

// There are three outcomes: a view, a success that holds none, and a refusal. A caller has to test
// the Result before the optional inside it.
Result<std::optional<ProjectView>> read_view_argument(const nlohmann::json& args, std::string_view command) {
    // Made before the object check because the refusals take their text from it, including the one
    // for arguments that are no object.
    const app::RecordReader in(args, app::RecordWords::arguments, std::string(command));
    auto refuse = [&](std::string_view problem) {
        return std::unexpected(errors::argument_invalid(in.fault("view", problem)));
    };
    if (!args.is_object()) return refuse("the arguments are not a JSON object");
    const nlohmann::json* it = in.find("view");
    if (it == nullptr || it->is_null()) return std::optional<ProjectView>{};
    // A view of 3 is refused with `invalid type: number, expected enum ProjectView`; a string goes
    // on to the variant check.
    if (!it->is_string())
        return refuse("invalid type: " + std::string(json_kind(*it)) + ", expected enum ProjectView");
    const auto text = it->get<std::string>();
    auto view = project_view_from_text(text);
    if (!view) return refuse("unknown variant `" + text + "`, expected `flat` or `folders`");
    return view;
}

Result<Residence> read_residence_argument(const nlohmann::json& args, std::string_view command) {
    const app::RecordReader in(args, app::RecordWords::arguments, std::string(command));
    auto refuse = [&](std::string_view problem) {
        return std::unexpected(errors::argument_invalid(in.fault("residence", problem)));
    };
    if (!args.is_object()) return refuse("the arguments are not a JSON object");
    const nlohmann::json* it = in.find("residence");
    if (it == nullptr) return refuse("missing required key residence");
    // The return type is spelled out because the branches return a Residence or a std::unexpected,
    // from which no single type could be deduced.
    auto from_name = [&](const std::string& name) -> Result<Residence> {
        if (name == "github") return Residence::github;
        if (name == "stellwort") return Residence::stellwort;
        return refuse("unknown variant `" + name + "`, expected `github` or `stellwort`");
    };
    if (it->is_string()) return from_name(it->get<std::string>());
    // The size test comes before begin(), which must not be dereferenced on an empty object.
    // {"github": null} gives github, while {"github": 1} or an object with two members falls
    // through to `invalid type: map`.
    if (it->is_object() && it->size() == 1 && it->begin().value().is_null())
        return from_name(it->begin().key());
    return refuse("invalid type: " + std::string(json_kind(*it)) + ", expected enum Residence");
}

}  // namespace tarnwick::projects
