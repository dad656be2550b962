// The project as the orphan-worktree search sees it, and the removal job the deletion worker runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::threads {

namespace fs = std::filesystem;

// One repository of a project: its folder's last component and the folder.
struct RootEntry {
    std::string name;
    fs::path path;
};

struct OrphanScope {
    std::string project_id;
    fs::path root;
    std::vector<RootEntry> roots;  // names unique by same_path_text, in the order found
};

struct OrphanRemovalJob {
    OrphanScope scope;
    std::vector<std::string> paths;  // in the order the page gave them
    bool confirm_dirty = false;
    bool confirm_unmerged = false;
    bool confirm_stop_sessions = false;
    bool confirm_abandon_run = false;
};

}  // namespace tarnwick::threads
