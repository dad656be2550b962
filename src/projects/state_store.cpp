#include "projects/state_store.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/broken_record.h"
#include "core/folders.h"
#include "core/shared_ops.h"
#include "core/store.h"
#include "core/try.h"
#include "core/utf8.h"
#include "projects/development_records.h"
#include "projects/log.h"

namespace tarnwick::projects {
namespace {

constexpr std::array<std::string_view, 14> state_keys = {
    "id",           "root", "threadIds",    "folders",   "developmentIds",    "developments", "order", "view",
    "activeThread", "open", "lastOpenedAt", "bootstrap", "hiddenFromRecents", "delegateOff"};
constexpr std::array<std::string_view, 3> folder_keys = {"id", "name", "threadIds"};

constexpr std::array<app::KnownMembers::List, 1> state_lists{{{"folders", folder_keys}}};
constexpr app::KnownMembers state_known{state_keys, state_lists};

using Failure = std::unexpected<std::string>;

std::expected<Folder, std::string> folder_from_json(const ordered_json& value, std::size_t index) {
    auto where = [&](const std::string& problem) {
        return Failure("field `folders`: item " + std::to_string(index) + ": " + problem);
    };
    Folder folder;
    if (value.is_array()) {
        if (value.size() != 3)
            return where("invalid length " + std::to_string(value.size()) +
                         ", expected struct Folder with 3 elements");
        if (!value[0].is_string()) return where(app::stored_invalid_type(value[0], "a string"));
        if (!value[1].is_string()) return where(app::stored_invalid_type(value[1], "a string"));
        auto ids = app::stored_value<std::vector<std::string>>(nlohmann::json(value[2]));
        if (!ids) return where(ids.error());
        folder.id = value[0].get<std::string>();
        folder.name = value[1].get<std::string>();
        folder.thread_ids = std::move(*ids);
        return folder;
    }
    if (!value.is_object()) return where(app::stored_invalid_type(value, "struct Folder"));
    const auto members = detail::members_of(value);
    auto id = members.required<std::string>("id");
    if (!id) return where(id.error());
    auto name = members.required<std::string>("name");
    if (!name) return where(name.error());
    auto ids = members.or_default<std::vector<std::string>>("threadIds");
    if (!ids) return where(ids.error());
    folder.id = std::move(*id);
    folder.name = std::move(*name);
    folder.thread_ids = std::move(*ids);
    return folder;
}

std::expected<std::vector<ordered_json>, std::string> developments_from_json(const ordered_json& value) {
    if (!value.is_array())
        return Failure("field `developments`: " + app::stored_invalid_type(value, "a sequence"));
    std::vector<ordered_json> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto& record = value[i];
        auto where = [&](const std::string& problem) {
            return Failure("field `developments`: item " + std::to_string(i) + ": " + problem);
        };
        if (!record.is_object()) return where(app::stored_invalid_type(record, "struct Development"));
        const auto members = detail::members_of(record);
        if (auto id = members.required<std::string>("id"); !id) return where(id.error());
        if (auto created = members.or_default<std::string>("createdAt"); !created)
            return where(created.error());
        out.push_back(record);
    }
    return out;
}

template <class Enum>
std::expected<std::optional<Enum>, std::string> enum_member(
    const app::OrderedRecordReader& members, std::string_view key,
    std::optional<Enum> (*from_text)(std::string_view), std::string_view variants) {
    auto text = members.optional<std::string>(key);
    if (!text) return Failure(text.error());
    if (!*text) return std::optional<Enum>{};
    auto value = from_text(**text);
    if (!value)
        return Failure("field `" + std::string(key) + "`: unknown variant `" + **text +
                       "`, expected one of " + std::string(variants));
    return value;
}

AppError unreadable_text_error() { return errors::io_error("stream did not contain valid UTF-8"); }

}  // namespace

std::string_view to_text(ProjectView view) { return view == ProjectView::flat ? "flat" : "folders"; }

std::string_view to_text(BootstrapStage stage) {
    switch (stage) {
        case BootstrapStage::pending:
            return "pending";
        case BootstrapStage::launched:
            return "launched";
        case BootstrapStage::tasks_added:
            break;
    }
    return "tasksAdded";
}

std::optional<ProjectView> project_view_from_text(std::string_view text) {
    if (text == "flat") return ProjectView::flat;
    if (text == "folders") return ProjectView::folders;
    return std::nullopt;
}

std::optional<BootstrapStage> bootstrap_stage_from_text(std::string_view text) {
    if (text == "pending") return BootstrapStage::pending;
    if (text == "launched") return BootstrapStage::launched;
    if (text == "tasksAdded") return BootstrapStage::tasks_added;
    return std::nullopt;
}

namespace {

// The record's own reader words its faults as text.
std::expected<MachineState, std::string> machine_state_from_text(std::string_view text) {
    auto parsed = detail::parse_record_object(text, state_known, "struct MachineState");
    if (!parsed) return Failure(parsed.error().message());
    const ordered_json& value = *parsed;
    const auto members = detail::members_of(value);
    MachineState state;
    state.id = TRY(members.required<std::string>("id"));
    state.root = TRY(members.required<std::string>("root"));
    state.thread_ids = TRY(members.or_default<std::vector<std::string>>("threadIds"));
    if (auto folders = value.find("folders"); folders != value.end()) {
        if (!folders->is_array())
            return Failure(members.fault("folders", members.wrong_type(*folders, "a sequence")));
        for (std::size_t i = 0; i < folders->size(); ++i) {
            auto folder = folder_from_json((*folders)[i], i);
            if (!folder) return Failure(folder.error());
            state.folders.push_back(std::move(*folder));
        }
    }
    state.development_ids = TRY(members.or_default<std::vector<std::string>>("developmentIds"));
    if (auto developments = value.find("developments"); developments != value.end())
        state.developments = TRY(developments_from_json(*developments));
    state.order = TRY(members.or_default<std::vector<std::string>>("order"));
    state.view = TRY(enum_member<ProjectView>(members, "view", project_view_from_text, "`flat`, `folders`"));
    state.active_thread = TRY(members.optional<std::string>("activeThread"));
    state.open = TRY(members.or_default<bool>("open"));
    state.last_opened_at = TRY(members.optional<std::string>("lastOpenedAt"));
    state.bootstrap = TRY(enum_member<BootstrapStage>(members, "bootstrap", bootstrap_stage_from_text,
                                                      "`pending`, `launched`, `tasksAdded`"));
    state.hidden_from_recents = TRY(members.or_default<bool>("hiddenFromRecents"));
    state.delegate_off = TRY(members.or_default<bool>("delegateOff"));
    state.extra = detail::extras(members, state_keys);
    return state;
}

}  // namespace

Result<MachineState> parse_machine_state(std::string_view text) {
    auto state = machine_state_from_text(text);
    if (!state) return std::unexpected(errors::record_unreadable(std::move(state).error()));
    return std::move(*state);
}

Result<std::string> machine_state_text(const MachineState& state) {
    ordered_json out = ordered_json::object();
    out["id"] = state.id;
    out["root"] = state.root;
    out["threadIds"] = state.thread_ids;
    out["folders"] = ordered_json::array();
    for (const auto& folder : state.folders)
        out["folders"].push_back(
            {{"id", folder.id}, {"name", folder.name}, {"threadIds", folder.thread_ids}});
    out["developmentIds"] = state.development_ids;
    if (!state.developments.empty()) out["developments"] = state.developments;
    out["order"] = state.order;
    if (state.view) out["view"] = to_text(*state.view);
    if (state.active_thread) out["activeThread"] = *state.active_thread;
    out["open"] = state.open;
    if (state.last_opened_at) out["lastOpenedAt"] = *state.last_opened_at;
    if (state.bootstrap) out["bootstrap"] = to_text(*state.bootstrap);
    if (state.hidden_from_recents) out["hiddenFromRecents"] = true;
    if (state.delegate_off) out["delegateOff"] = true;
    for (const auto& [key, value] : state.extra) out[key] = value;
    try {
        return out.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(
            errors::io_error(std::string("could not serialise the project state: ") + e.what()));
    }
}

Result<fs::path> projects_folder() {
    auto data = TRY(app::ui_state_dir());
    return data / "projects";
}

Result<fs::path> project_state_path(std::string_view id) {
    auto folder = TRY(projects_folder());
    return app::store_file(folder, id, ".json");
}

Result<std::optional<MachineState>> load_project_state(std::string_view id) {
    auto path = TRY(project_state_path(id));
    auto bytes = app::read_stored_file(path);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory) return std::optional<MachineState>{};
        return std::unexpected(app_error_from_io(bytes.error()));
    }
    if (!app::is_valid_utf8(*bytes)) return std::unexpected(unreadable_text_error());
    auto state = parse_machine_state(*bytes);
    if (!state) {
        // Kept for whoever mends it; the project's threads come back from the thread records.
        log_error("[projects] " +
                  app::set_aside_notice(path, state.error().message(), app::set_aside_broken(path)));
        return std::optional<MachineState>{};
    }
    if (auto developments = app::developments_dir(); developments) {
        if (move_embedded_developments(*state, *developments)) {
            if (auto saved = save_project_state(*state); !saved)
                log_error("[projects] the moved developments could not be recorded: " +
                          saved.error().message());
        }
    }
    return std::optional<MachineState>(std::move(*state));
}

Result<void> save_project_state(const MachineState& state) {
    auto path = TRY(project_state_path(state.id));
    auto text = TRY(machine_state_text(state));
    return app::save_text_atomic(path, text);
}

Result<void> remove_project_state(std::string_view id) {
    auto path = TRY(project_state_path(id));
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return std::unexpected(app_error_from_io(ec));
    return {};
}

Result<std::vector<MachineState>> list_project_states() {
    auto folder = TRY(projects_folder());
    std::vector<MachineState> states;
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return states;
        return std::unexpected(app_error_from_io(ec));
    }
    for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        if (path.extension() != ".json") continue;
        auto bytes = app::read_stored_file(path);
        if (!bytes || !app::is_valid_utf8(*bytes)) continue;
        auto state = parse_machine_state(*bytes);
        if (!state) {
            log_error("[projects] " +
                      app::set_aside_notice(path, state.error().message(), app::set_aside_broken(path)));
            continue;
        }
        states.push_back(std::move(*state));
    }
    return states;
}

std::vector<std::string> thread_ids_under_root(const fs::path& root,
                                               const std::vector<std::string>& known_thread_ids) {
    std::vector<std::string> found;
    auto folder = app::threads_dir();
    if (!folder) return found;
    const fs::path slots = app::normalize_path(root) / ".worktrees";
    for (const auto& id : known_thread_ids) {
        auto file = app::store_file(*folder, id, ".json");
        if (!file) continue;
        auto bytes = app::read_stored_file(*file);
        if (!bytes) continue;
        auto value = nlohmann::json::parse(*bytes, nullptr, false);
        if (!value.is_object() || !value.contains("roots") || !value["roots"].is_array()) continue;
        for (const auto& each : value["roots"]) {
            if (!each.is_object() || !each.contains("worktree") || !each["worktree"].is_string()) continue;
            const auto relative = fs::path(each["worktree"].get<std::string>()).lexically_relative(slots);
            if (!relative.empty() && *relative.begin() != "..") {
                found.push_back(id);
                break;
            }
        }
    }
    return found;
}

bool move_embedded_developments(MachineState& state, const fs::path& developments_folder) {
    if (state.developments.empty()) return false;
    bool changed = false;
    std::vector<ordered_json> kept;
    for (auto& record : std::exchange(state.developments, {})) {
        const std::string id = record["id"].get<std::string>();
        if (!read_development(developments_folder, id)) {
            // One that is there but cannot be read is kept aside, not written over.
            if (auto file = app::store_file(developments_folder, id, ".json")) {
                std::error_code ec;
                if (fs::is_regular_file(fs::symlink_status(*file, ec)))
                    log_error("[developments] " + app::set_aside_notice(*file, "not a development record",
                                                                        app::set_aside_broken(*file)));
            }
            auto created = record.find("createdAt");
            if (created == record.end() || (created->is_string() && created->get<std::string>().empty()))
                record["createdAt"] = app::current_utc_stamp();
            if (auto written = write_development(developments_folder, id, record); !written) {
                log_error("[developments] '" + id +
                          "' could not be moved to the catalog and stays in the project: " +
                          written.error().message());
                kept.push_back(std::move(record));
                continue;
            }
        }
        if (std::find(state.development_ids.begin(), state.development_ids.end(), id) ==
            state.development_ids.end())
            state.development_ids.push_back(id);
        changed = true;
    }
    state.developments = std::move(kept);
    return changed;
}

}  // namespace tarnwick::projects
