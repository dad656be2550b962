// A file's stored bytes at HEAD, an index stage or a revision, and what the views build on them:
// gutter hunks against HEAD, git's patch text of one file, the three versions of a conflict with a
// merge proposal, and the operation in progress in a repository.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vcs/diff/line_diff.h"
#include "vcs/encoding.h"
#include "vcs/roots.h"

struct git_oid;

namespace tarnwick::vcs {

// The blob's bytes through the reader, else through git cat-file; the reader's message when both fail.
Result<std::string> read_blob(const RepoHandle& repo, const git_oid& id);
// "HEAD", ":" / ":0" to ":3" (index stages) or any revision the reader resolves. None when the
// file is not there (also an unborn HEAD, a directory or a submodule).
Result<std::optional<std::string>> read_file_at(const RepoHandle& repo, std::string_view relative,
                                                std::string_view revision);
// The same question answered without reading the file: whether it is there.
Result<bool> file_is_at(const RepoHandle& repo, std::string_view relative, std::string_view revision);
// Git's ignore rules exclude the path or one of its leading folders.
Result<bool> path_is_ignored(const RepoHandle& repo, std::string_view relative);

enum class HunkBase { head, index };
// The gutter: hunks of `current` against the base; empty for a path outside the repository or in
// .git, a binary base or an ignored new file.
Result<std::vector<LineHunk>> line_hunks(const RepoHandle& repo, const fs::path& path,
                                         std::string_view current, HunkBase base,
                                         const TextEncoding& encoding);
// git diff of one file (--cached when staged; against /dev/null for an untracked file), decoded.
Result<std::string> diff_text(const RepoHandle& repo, const fs::path& path, bool staged,
                              const TextEncoding& encoding);

Result<std::optional<std::string>> read_file_bytes_at(const RepoHandle& repo, const fs::path& path,
                                                      const std::optional<std::string>& revision);
Result<std::optional<std::string>> read_file_text_at(const RepoHandle& repo, const fs::path& path,
                                                     const std::optional<std::string>& revision,
                                                     const TextEncoding& encoding);

// The operation in progress and the sides of its conflicts.
struct RepoOperation {
    std::optional<std::string> operation;
    bool reversed = false;
    std::optional<std::string> branch;
    std::optional<std::string> commit;
    std::optional<std::string> other_branch;
    bool operator==(const RepoOperation&) const = default;
};
nlohmann::ordered_json to_json(const RepoOperation& op);
Result<RepoOperation> repo_operation(const RepoHandle& repo);
Result<std::vector<std::string>> unmerged_index_paths(const RepoHandle& repo);
// The name between the first single quote and the next (or the end); none without a quote.
std::optional<std::string> merge_message_branch(std::string_view line);
// The one local branch (else the one remote-tracking branch) that points at the commit.
std::optional<std::string> branch_pointing_at(const RepoHandle& repo, std::string_view commit);

struct ConflictVersions {
    std::optional<std::string> base;
    std::optional<std::string> ours;
    std::optional<std::string> theirs;
    RepoOperation sides;
    std::optional<std::string> merged;
};
nlohmann::ordered_json to_json(const ConflictVersions& versions);
Result<ConflictVersions> conflict_versions(const RepoHandle& repo, const fs::path& path,
                                           const TextEncoding& encoding);
// git merge-file -p --diff3 with the labels yours, base and theirs, over three files in a private
// folder (mkdtemp, 0700, under $XDG_RUNTIME_DIR or the home folder) removed on every way out.
Result<std::string> merge_file_three_way(const RepoHandle& repo, std::string_view ours, std::string_view base,
                                         std::string_view theirs);
// Where the private scratch folders of the version-control layer are made.
fs::path private_scratch_parent();

}  // namespace tarnwick::vcs
