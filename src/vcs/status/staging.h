// Staging, unstaging and discarding whole files and folders. Every path reaches git literally
// ("--literal-pathspecs", after "--"); discarding also deletes what git leaves behind, never through
// a symbolic link to a folder inside the repository.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/command_call.h"
#include "vcs/context.h"

namespace tarnwick::vcs {

// One pathspec run ("--literal-pathspecs", the subcommand and options, "--", the paths) in the
// repository's root, with `env` added (a GIT_INDEX_FILE of its own); no paths runs nothing.
Result<void> run_with_paths(const RepoHandle& repo, const std::vector<std::string>& subcommand,
                            const std::vector<std::string>& relative, const EnvPairs& env = {});

// In the repository's index, or the one `env` names.
Result<void> stage_paths(const RepoHandle& repo, const std::vector<std::string>& paths,
                         const EnvPairs& env = {});
Result<void> unstage_paths(const RepoHandle& repo, const std::vector<std::string>& paths,
                           const EnvPairs& env = {});
Result<void> discard_paths(const RepoHandle& repo, const std::vector<std::string>& paths);

enum class WholeFileChange { stage, unstage, discard };
// The command body: the paths grouped by repository, each group through the changing-command road
// (discard with the local-history label "Rollback", limited to its paths).
Result<void> change_whole_files(VcsState& state, std::string_view window,
                                const std::vector<std::string>& paths, WholeFileChange change);

// {paths}: null.
void vcs_stage(app::CommandCall call, Context& ctx);
void vcs_unstage(app::CommandCall call, Context& ctx);
void vcs_discard(app::CommandCall call, Context& ctx);

}  // namespace tarnwick::vcs
