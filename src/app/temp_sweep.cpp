/*
 * Sweeps temporary files of dead writers and adds up the results of a whole call in one TempSweep.
 * The store sweep takes known folders and, for some, one level below them, while the tree sweeps
 * walk working trees down to a limit and ask only for the atomic_writer names.
 * sweep_worktree_temp_files just collects roots; sweep_temp_files_in_trees drops nested trees and
 * has sweep_tree walk the rest. Apart from this, make_data_folder_private sets the data folder's
 * access mode.
 */
#include "app/temp_sweep.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/folders.h"
#include "profiles/store.h"
#include "projects/state_store.h"
#include "threads/folders_in_use.h"

namespace tarnwick::app {
namespace {

using platform::sweep_dead_writers_temps_into;
using platform::TempNames;

// The folder and the folders directly in it (links not followed).
void sweep_folder_and_children(TempSweep& sweep, const fs::path& folder) {
    sweep_dead_writers_temps_into(sweep, folder);
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code for each entry: a failed look at one entry must not set ec, which
        // would end the loop.
        std::error_code kind;
        if (it->symlink_status(kind).type() == fs::file_type::directory)
            sweep_dead_writers_temps_into(sweep, it->path());
    }
}

// Every folder of the tree within the limits, each swept of the editor's temporary files.
void sweep_tree(TempSweep& sweep, const fs::path& root, const TreeWalkLimits& limits) {
    std::error_code ec;
    // A root that is missing or is itself a link ends here, with nothing swept.
    if (fs::symlink_status(root, ec).type() != fs::file_type::directory) return;
    std::vector<std::pair<fs::path, int>> folders{{root, 0}};
    std::size_t seen = 0;
    while (!folders.empty()) {
        // The pair is moved out before pop_back destroys it. The vector serves as a stack, so deep
        // trees cost no recursion.
        auto [folder, depth] = std::move(folders.back());
        folders.pop_back();
        // A temporary name is rare: the folder is read a second time only when it holds one.
        bool holds_temp = false;
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            // The count runs over all folders of this tree: with entries = 3 the fourth name ends
            // the walk at once, before the current folder is swept.
            if (++seen > limits.entries) return;
            const fs::path& entry = it->path();
            std::error_code kind;
            const auto type = it->symlink_status(kind).type();
            // A copy, because filename() returns a temporary path and native() only refers into
            // it.
            const auto name = entry.filename().native();
            if (type == fs::file_type::directory && platform::rename_folder_writer(name)) {
                holds_temp = true;  // swept with the folder it is in
            } else if (type == fs::file_type::directory) {
                // The root has depth 0: with limits.depth = 1 its subfolders are read, but theirs
                // are not.
                if (name != ".git" && depth < limits.depth) folders.emplace_back(entry, depth + 1);
            } else if (type == fs::file_type::regular &&
                       platform::temp_file_writer(name, TempNames::atomic_writer)) {
                holds_temp = true;
            }
        }
        ec.clear();
        if (holds_temp) sweep_dead_writers_temps_into(sweep, folder, TempNames::atomic_writer);
    }
}

}  // namespace

// A folder or project list that cannot be had is skipped and the others are still swept. A project
// with an empty root is passed over, since its path would become a relative .tarnwick under the
// working directory.
TempSweep sweep_store_temp_files() {
    TempSweep sweep;
    for (auto folder : {threads_dir(), developments_dir(), profiles::agents_dir()})
        if (folder) sweep_dead_writers_temps_into(sweep, *folder);
    if (auto data = ui_state_dir()) sweep_folder_and_children(sweep, *data);
    // The project folders the registered projects' own stores write.
    if (auto projects = projects::list_project_states())
        for (const auto& project : *projects)
            if (!project.root.empty()) sweep_folder_and_children(sweep, fs::path(project.root) / ".tarnwick");
    return sweep;
}

TempSweep sweep_temp_files_in_trees(const std::vector<fs::path>& roots, const TreeWalkLimits& limits) {
    std::vector<fs::path> trees;
    for (const auto& root : roots)
        if (!root.empty() && root.is_absolute()) trees.push_back(root.lexically_normal());
    std::sort(trees.begin(), trees.end());
    // After sorting, a tree below another comes after it (and after its siblings that sort before).
    std::vector<fs::path> walked;
    TempSweep sweep;
    for (const auto& tree : trees) {
        // Compares whole path elements: against /a, /a/b gives b and is inside, /ab gives ../ab
        // and is not. A repeated /a gives a single dot and is dropped too.
        const bool inside = std::ranges::any_of(walked, [&](const fs::path& outer) {
            const auto relative = tree.lexically_relative(outer);
            return !relative.empty() && *relative.begin() != "..";
        });
        if (inside) continue;
        walked.push_back(tree);
        sweep_tree(sweep, tree, limits);
    }
    return sweep;
}

TempSweep sweep_worktree_temp_files(const TreeWalkLimits& limits) {
    // Empty, relative and repeated roots may go in here; sweep_temp_files_in_trees filters them
    // out.
    std::vector<fs::path> roots;
    if (auto projects = projects::list_project_states())
        for (const auto& project : *projects) roots.emplace_back(project.root);
    if (auto used = threads::folders_in_use()) roots.insert(roots.end(), used->begin(), used->end());
    return sweep_temp_files_in_trees(roots, limits);
}

std::optional<std::string> make_data_folder_private() {
    auto data = ui_state_dir();
    if (!data) return data.error().message();
    std::error_code ec;
    fs::create_directories(*data, ec);
    if (ec) return data->string() + ": " + ec.message();
    struct stat st {};
    if (::stat(data->c_str(), &st) != 0) return data->string() + ": " + std::strerror(errno);
    if ((st.st_mode & 077) == 0) return std::nullopt;
    // 07777 drops the file type bits, ~077 the rights of group and others, and 0700 adds the
    // owner's: 0755 becomes 0700, 02750 becomes 02700.
    if (::chmod(data->c_str(), (st.st_mode & 07777 & ~077) | 0700) != 0)
        return data->string() + ": " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace tarnwick::app
