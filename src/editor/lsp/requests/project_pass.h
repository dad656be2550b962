// References beyond what a server has open: the project's files holding the identifier under the
// cursor as a whole word are opened in the server, it is asked again, and they are closed after.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "editor/lsp/requests/references.h"

namespace tarnwick::editor::lsp {

inline constexpr std::uintmax_t kProjectFileLimit = 1'048'576;
inline constexpr std::size_t kMaxCandidates = 300;

// Whether the server reports work in progress (it is still indexing, say).
bool server_is_busy(const LspManager& manager, std::uint32_t id);
// The file paths the locations name.
std::vector<fs::path> answer_file_paths(const std::vector<nlohmann::json>& locations);
// The identifier under the position, leading "$" dropped; none for a number or nothing.
std::optional<std::string> identifier_at(std::string_view text, Position position);
// Whether `identifier` stands in `text` with no letter, digit or "_" right before or after it.
bool contains_whole_word(std::string_view text, std::string_view identifier);

// The user's global ignore file of the repository at `repository`, as git finds it: the last
// `core.excludesFile` of the XDG config, ~/.gitconfig and the repository's config ("~/" is home),
// else "git/ignore" in $XDG_CONFIG_HOME or ~/.config. None when set empty or nothing names a home.
std::optional<fs::path> git_excludes_file(const fs::path& repository);

struct CandidateFiles {
    std::vector<fs::path> paths;
    bool too_many = false;
};
// The files under `root` that the ignore rules keep, of one of `languages`, at most 1 MiB, that
// hold the identifier; at most 300, `too_many` when a 301st matched.
CandidateFiles candidate_files(const languages::LanguageRegistry& registry, const fs::path& root,
                               const std::set<std::string>& languages, const std::string& identifier);

struct PassOutcome {
    std::vector<nlohmann::json> first;
    std::optional<std::vector<nlohmann::json>> second;
    std::optional<IncompleteReason> reason;
};
using ReferencesRequest = std::function<Result<std::vector<nlohmann::json>>()>;
// Where one answered reference stands: the value itself, or a member of it.
using ReferenceLocation = std::function<const nlohmann::json&(const nlohmann::json&)>;
Result<PassOutcome> project_wide_pass(LspManager& manager, DocId doc, const DocumentServers& servers,
                                      const ServerHandle& handle, Position position,
                                      const ReferencesRequest& request, const ReferenceLocation& locate);

}  // namespace tarnwick::editor::lsp
