/*
 * Holds a process-wide set of names behind one mutex, so adding and asking may come from different
 * threads; a name once added stays.
 */
#include "core/kept_environment.h"

#include <mutex>
#include <set>

namespace tarnwick::app {

namespace {

std::mutex names_mutex;

// Built on first use, so a call during static initialisation finds it ready.
std::set<std::string, std::less<>>& names() {
    static std::set<std::string, std::less<>> kept;
    return kept;
}

}  // namespace

void keep_from_children(std::string name) {
    std::lock_guard lock(names_mutex);
    names().insert(std::move(name));
}

bool kept_from_children(std::string_view name) {
    std::lock_guard lock(names_mutex);
    return names().contains(name);
}

}  // namespace tarnwick::app
