/*
 * Keeps the registry's list of open projects and the stored `open` flags in step. The list is read
 * and changed inside with_projects, while states are loaded and saved outside that call. At start
 * restore_open_projects either rebuilds the list from the stored states or closes them all; later
 * changes go through register_project_root and unregister_project. Roots are normalised before
 * they are compared, so different spellings of a folder can match.
 */
#include "projects/registry.h"
#include "core/expected.h"

#include <algorithm>

#include "core/shared_ops.h"
#include "core/try.h"
#include "projects/log.h"
#include "projects/project_file.h"

namespace tarnwick::projects {
namespace {

// Both already normalised: compared as text first, then component by component.
bool same_normalised(const fs::path& a, const fs::path& b) { return a.native() == b.native() || a == b; }

}  // namespace

Result<std::vector<std::string>> registered_project_ids(ProjectRegistry& registry) {
    return registry.with_projects([](std::vector<RegisteredProject>& projects) {
        std::vector<std::string> ids;
        for (const auto& project : projects) ids.push_back(project.id);
        return ids;
    });
}

// A registry error gives an empty list, so a caller that must tell it from "nothing open" needs
// registered_project_ids.
std::vector<std::string> open_project_ids(ProjectRegistry& registry) {
    auto ids = registered_project_ids(registry);
    return ids ? std::move(*ids) : std::vector<std::string>{};
}

Result<bool> project_is_registered(ProjectRegistry& registry, std::string_view id) {
    return registry.with_projects([&](std::vector<RegisteredProject>& projects) {
        return std::any_of(projects.begin(), projects.end(), [&](const auto& p) { return p.id == id; });
    });
}

// Looks for the same id registered at another folder and answers that folder as display text. The
// same id at the same folder is no conflict, and neither is another id at this folder, which
// register_project_root displaces.
Result<std::optional<std::string>> project_root_conflict(ProjectRegistry& registry, std::string_view id,
                                                         const fs::path& root) {
    const fs::path wanted = app::normalize_path(root);
    return registry.with_projects(
        [&](std::vector<RegisteredProject>& projects) -> std::optional<std::string> {
            for (const auto& project : projects)
                if (project.id == id && !same_normalised(app::normalize_path(project.root), wanted))
                    return display_text(project.root);
            return std::nullopt;
        });
}

// Takes over the folder from any other id registered there. With A at /x and B at /y, registering
// A at /y moves A's entry, removes B's, and then stores B's state as closed.
Result<void> register_project_root(ProjectRegistry& registry, std::string_view id, const fs::path& root) {
    const fs::path wanted = app::normalize_path(root);
    auto displaced = TRY(registry.with_projects([&](std::vector<RegisteredProject>& projects) {
        std::vector<std::string> displaced;
        bool placed = false;
        for (std::size_t i = 0; i < projects.size();) {
            auto& entry = projects[i];
            if (entry.id == id) {
                entry.root = root;
                placed = true;
                ++i;
                continue;
            }
            if (!same_normalised(app::normalize_path(entry.root), wanted)) {
                ++i;
                continue;
            }
            // Must be noted before the entry is overwritten or erased, since its state is closed
            // later by this id.
            displaced.push_back(entry.id);
            if (!placed) {
                entry = {std::string(id), root};
                placed = true;
                ++i;
            } else {
                // The index stays put: the next entry has moved into this place.
                projects.erase(projects.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (!placed) projects.push_back({std::string(id), root});
        return displaced;
    }));
    // Stored states change outside the projects lock.
    for (const auto& other : displaced) {
        auto state = TRY(load_project_state(other));
        // A displaced project without a stored state has no flag to clear.
        if (!state) continue;
        state->open = false;
        TRY_VOID(save_project_state(*state));
    }
    return {};
}

// An id that is not registered changes nothing. The stored state keeps its `open` flag here.
Result<void> unregister_project(ProjectRegistry& registry, std::string_view id) {
    return registry.with_projects([&](std::vector<RegisteredProject>& projects) {
        std::erase_if(projects, [&](const RegisteredProject& p) { return p.id == id; });
    });
}

// States never opened go last: 5, none, 9 becomes 9, 5, none. The first test answers false even
// when both lack a time, which the sort needs for a consistent order; equal entries keep their
// places.
void sort_most_recent_first(std::vector<MachineState>& states) {
    std::stable_sort(states.begin(), states.end(), [](const MachineState& a, const MachineState& b) {
        if (!a.last_opened_at) return false;
        if (!b.last_opened_at) return true;
        return *a.last_opened_at > *b.last_opened_at;
    });
}

// Leaves one open project per folder. Only open states take part, and each group keeps them newest
// first, so the first member is the default choice. If several share a folder and its project file
// names one of them, that one wins: with A newer than B but the file holding B's id, B is kept and
// A is stored as closed.
Result<std::vector<MachineState>> reconcile_project_states(ProjectRegistry& registry) {
    auto states = TRY(list_project_states());
    std::erase_if(states, [](const MachineState& s) { return !s.open; });
    sort_most_recent_first(states);

    struct Group {
        fs::path key;
        std::vector<MachineState> members;
    };
    std::vector<Group> groups;
    for (auto& state : states) {
        const fs::path key = app::normalize_path(fs::path(state.root));
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return same_normalised(g.key, key); });
        if (group == groups.end()) {
            groups.push_back({key, {}});
            // push_back may move the vector's storage, so the iterator is taken afresh.
            group = groups.end() - 1;
        }
        group->members.push_back(std::move(state));
    }

    std::vector<MachineState> kept;
    for (auto& group : groups) {
        std::size_t keep = 0;
        if (group.members.size() > 1) {
            // The folder's own project file says which of the states is the project.
            if (auto declared = read_project_file(group.key); declared) {
                for (std::size_t i = 0; i < group.members.size(); ++i) {
                    if (group.members[i].id == declared->id) {
                        keep = i;
                        break;
                    }
                }
            }
        }
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            if (i == keep) continue;
            group.members[i].open = false;
            TRY_VOID(save_project_state(group.members[i]));
        }
        kept.push_back(std::move(group.members[keep]));
    }

    // Comes after the saves, so an error from one of them returns with the registered list
    // unchanged.
    TRY_VOID(registry.with_projects([&](std::vector<RegisteredProject>& projects) {
        projects.clear();
        for (const auto& state : kept) projects.push_back({state.id, fs::path(state.root)});
    }));
    return kept;
}

// Without `reopen` the open states are stored as closed and the list is emptied, so nothing is
// answered as open. States already closed are not written again.
Result<std::vector<MachineState>> restore_open_projects(ProjectRegistry& registry, bool reopen) {
    if (reopen) return reconcile_project_states(registry);
    auto states = TRY(list_project_states());
    for (auto& state : states) {
        if (!state.open) continue;
        state.open = false;
        TRY_VOID(save_project_state(state));
    }
    TRY_VOID(registry.with_projects([](std::vector<RegisteredProject>& projects) { projects.clear(); }));
    return std::vector<MachineState>{};
}

nlohmann::ordered_json to_json(const ProjectIdList& list) { return {{"projectIds", list.project_ids}}; }

// The change has already happened when it is announced, so a missing sink, a returned error or a
// std::exception thrown by the sink ends in the log and does not reach the caller.
void announce_projects_changed(const EmitEvent& emit, std::vector<std::string> project_ids) {
    const std::string payload = app::to_wire(to_json(ProjectIdList{std::move(project_ids)}));
    const auto sent = [&]() -> Expected<void, std::string> {
        // Calling an empty std::function would throw, so this case gets its own message.
        if (!emit) return std::unexpected(std::string("no event sink"));
        try {
            return emit(kProjectsChanged, payload);
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
    }();
    if (!sent) log_error("[projects] no se pudo anunciar el cambio: " + sent.error());
}

}  // namespace tarnwick::projects
