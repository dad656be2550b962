/*
 * Decides from a thread's project whether the rule applies, and hands the rule out as text or as a
 * file for one run. Both ways pass through thread_uses_stellwort, which looks the project up
 * afresh on each call.
 */
#include "profiles/stellwort_rule.h"

#include <atomic>

#include "core/error_log.h"
#include "core/folders.h"
#include "core/store.h"
#include "profiles/thread_project.h"
#include "projects/topology.h"

namespace tarnwick::profiles {

bool thread_uses_stellwort(std::string_view thread_id) {
    auto state = project_state_of_thread(thread_id);
    if (!state || state->root.empty()) return false;
    auto residence = projects::read_topology_residence(state->root);
    return residence && *residence == projects::Residence::stellwort;
}

std::optional<std::string_view> stellwort_rule_for(std::string_view thread_id) {
    if (!thread_uses_stellwort(thread_id)) return std::nullopt;
    return kStellwortRule;
}

namespace {

// None without a data folder or when no run path can be formed; the caller treats both like a
// failed write.
std::optional<std::filesystem::path> rule_path(std::string_view thread_id, std::uint64_t run) {
    auto data = app::ui_state_dir();
    if (!data) return std::nullopt;
    auto path = app::run_file_path(*data / "stellwort-rule", thread_id, run);
    if (!path) return std::nullopt;
    return path->replace_extension("md");
}

}  // namespace

std::optional<std::filesystem::path> write_stellwort_rule_file(std::string_view thread_id,
                                                               std::uint64_t run) {
    // Returns before the logging below, since a thread without the server is no failure.
    if (!thread_uses_stellwort(thread_id)) return std::nullopt;
    if (auto path = rule_path(thread_id, run); path && app::save_text_atomic(*path, kStellwortRule))
        return path;
    // Once per process: a data folder that cannot take the file fails every run alike.
    static std::atomic<bool> logged{false};
    // exchange sets the flag and returns its old value in one step, so of several threads failing
    // together just one logs.
    if (!logged.exchange(true))
        app::log_error("[stellwort-rule] notWritten: the agent starts without the stellwort rule");
    return std::nullopt;
}

}  // namespace tarnwick::profiles
