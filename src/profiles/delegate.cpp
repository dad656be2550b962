/*
 * Works out whether a thread's runs get the delegate instructions, and under which project name.
 * The project's own switch is read first, then the state of the configured file; only a
 * deliverable file leads to an answer. The set of problems already logged is the one piece of
 * shared state, and a mutex guards it.
 */
#include "profiles/delegate.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "core/error_log.h"
#include "core/utf8.h"
#include "profiles/thread_project.h"
#include "projects/project_file.h"

namespace tarnwick::profiles {

// A thread without a known project, or with an unreadable project file, gives the default: not
// turned off and no name, so the instructions are still handed out.
DelegateProject delegate_project_name(std::string_view thread_id) {
    const auto holder = project_state_of_thread(thread_id);
    if (!holder) return {};
    if (holder->delegate_off) return {.turned_off = true};
    auto declared = projects::read_project_file(holder->root);
    if (!declared) return {};
    std::string name = std::move(declared->name);
    // Cuts one suffix at most: "acme-engineering" becomes "acme", while a bare "-engineering"
    // becomes empty and counts as no name below.
    if (name.ends_with("-engineering")) name.resize(name.size() - std::string_view("-engineering").size());
    if (app::trim_unicode_space(name).empty()) return {};
    return {.name = std::move(name)};
}

void warn_delegate_once(std::string_view configured, machine::DelegateState problem) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, machine::DelegateState>> warned;
    {
        std::lock_guard lock(mutex);
        // Testing and recording are one step under the lock, so of two threads with the same
        // problem just one logs it. The lock is released before the log is written.
        if (!warned.emplace(std::string(configured), problem).second) return;
    }
    app::log_error("[delegate] " + std::string(configured) + ": " + std::string(machine::to_text(problem)) +
                   ": the agent starts without the delegate instructions");
}

nlohmann::ordered_json to_json(const DelegateInstructions& instructions) {
    return {{"path", instructions.path},
            {"project", instructions.project ? nlohmann::ordered_json(*instructions.project) : nullptr}};
}

std::optional<DelegateInstructions> delegate_instructions(std::string_view thread_id) {
    const machine::Preferences preferences = machine::load_preferences();
    const DelegateProject project = delegate_project_name(thread_id);
    // Leaving before the file is read keeps a project that turned delegation off from logging
    // problems of a file it does not use.
    if (project.turned_off) return std::nullopt;
    const machine::DelegateFile file = machine::read_delegate_instructions(preferences);
    if (!file.state) return std::nullopt;
    if (*file.state != machine::DelegateState::deliverable) {
        // The dereference relies on a state being given only when the preferences name a file.
        warn_delegate_once(*preferences.delegate_instructions_file, *file.state);
        return std::nullopt;
    }
    // A POSIX path may hold any bytes, but the JSON library throws when it writes out invalid
    // UTF-8, so the path is made valid first.
    return DelegateInstructions{app::to_valid_utf8(file.path.native()), project.name};
}

}  // namespace tarnwick::profiles
