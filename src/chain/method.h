// "The method" of the maker's instruction file, handed to a chain run that gets the graph server,
// unless its worktree holds a `quorrel.md` of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chain/run_servers.h"
#include "engine/operations.h"

namespace tarnwick::chain {

namespace fs = std::filesystem;

// <data folder>/runs/<run folder name>/the-method.md; none when it cannot be formed.
std::optional<fs::path> the_method_path(std::string_view run_folder_name);

// "method none (noMethodSection)" or "method none (notWritten <path with '/'>: <error>)"; none
// when the document was written or the worktree has its own.
std::optional<std::string> method_install_message(const governance::MethodInstall& install);

// The method document of a fresh chain run whose servers name `quorrel`: written and answered, or
// none (a miss is logged "[chain] " + message).
std::optional<fs::path> chain_method_document(std::string_view run_folder_name, const fs::path& worktree,
                                              const fs::path& governed_root,
                                              const std::optional<RunServers>& servers);

}  // namespace tarnwick::chain
