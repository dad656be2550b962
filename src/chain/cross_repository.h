// A note for both roles on where the work of the tasks this task depends on lives when it sits on
// development branches of other repositories, not yet on any trunk; and the "--context" pairs that
// let the engine read the worktrees checked out on this disk.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "chain/role_documents.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

struct DependencyLocation {
    std::string task;
    std::string repository;
    fs::path clone;
    std::string branch;
    fs::path worktree;
    std::string trunk;
    bool checked_out = false;
};

// The note's text for the locations (in the launch's order).
std::string cross_repository_text(const std::vector<DependencyLocation>& locations);
// Writes the note and answers it for "developer" and for "reviewer"; none without locations or when
// it cannot be named or written (logged).
std::vector<RoleDocument> write_cross_repository_document(const std::vector<DependencyLocation>& locations,
                                                          const DocumentNaming& naming);

// "--context" and each path, in order.
void context_pairs(std::vector<std::string>& args, const std::vector<fs::path>& paths);
// The worktrees of the checked-out locations, each place once (the first kept).
std::vector<fs::path> checked_out_worktrees(const std::vector<DependencyLocation>& locations);

}  // namespace tarnwick::chain
