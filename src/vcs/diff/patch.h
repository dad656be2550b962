// Unified diffs in git's format, read without applying them: a summary per file section, the paths a
// patch touches, pasted text made fit for `git apply`, and file names as git prints them. The
// readers never fail: a line they do not know is passed over. Applying is always left to git.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vcs/cli.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

// One file section of a patch.
struct PatchFile {
    std::string path;  // new side, repository-relative, without git's "b/"
    std::optional<std::string> old_path;
    FileStatusKind kind = FileStatusKind::modified;  // added, modified, deleted or renamed
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    bool binary = false;
    bool applies = true;
    bool operator==(const PatchFile&) const = default;
};
// {path, oldPath, kind, added, removed, binary, applies}
nlohmann::ordered_json to_json(const PatchFile& file);

// CRLF turned into LF and a final LF added; a blank patch fails with "the patch is empty".
Result<std::string> normalize_patch_text(std::string_view text);
// The sections in patch order; those without a path are dropped.
std::vector<PatchFile> parse_patch_files(std::string_view text);
// The new-side path of each section, in order.
std::vector<std::string> patch_touched_paths(std::string_view text);
// The rest of a "--- " or "+++ " line: none for /dev/null; a tab and time stamp and the "a/" or
// "b/" prefix are cut.
std::optional<std::string> patch_header_path(std::string_view rest);
// Git's C-quoted form ("t\303\244st") read back; any other text unchanged.
std::string unquote_git_path(std::string_view text);
// The line count of one range word of a hunk header: "-12,5" gives 5, "-3" gives 1, junk gives 0.
std::uint32_t hunk_range_count(std::string_view word);

}  // namespace tarnwick::vcs
