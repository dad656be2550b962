// Whether files are on a repository's integration branch as the workbench composed them: the branch
// fetched from origin, then each file on origin/<branch> compared byte for byte.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnwick::publishing {

namespace fs = std::filesystem;

struct ExpectedFile {
    std::string path;     // relative to the repository, "/" separated
    std::string content;  // the exact bytes it must have
};

enum class FileState { same, different, unreadable };

struct FileOnBranch {
    std::string path;
    FileState state = FileState::unreadable;
    bool operator==(const FileOnBranch&) const = default;
};

// A branch name from the governance model that may reach git: `git check-ref-format --branch`
// accepts it and it does not start with "-". The refusal otherwise.
Result<void> check_integration_branch_name(const fs::path& folder, std::string_view branch);

// Each file against origin/<branch> as the clone holds it now (nothing is fetched), one git process
// per file and none for an empty list; a file git cannot show is unreadable. Never fails.
std::vector<FileOnBranch> compare_with_integration_branch(const fs::path& folder, std::string_view branch,
                                                          const std::vector<ExpectedFile>& files);

// One state per file, in the order given; the fetch's failure when the branch cannot be fetched
// (nothing is compared then).
Result<std::vector<FileOnBranch>> check_files_on_integration_branch(const fs::path& folder,
                                                                    std::string_view branch,
                                                                    const std::vector<ExpectedFile>& files);

}  // namespace tarnwick::publishing
