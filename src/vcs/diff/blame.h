// Line blame of a file as the user sees it (an unsaved text or the file on disk) against the history
// up to a revision, through git blame --porcelain: of the file itself when the text is the file on
// disk and the revision HEAD, otherwise fed the text on standard input. A git that will not take a
// text together with another revision blames the committed file, and its lines are carried over to
// the text through a line diff.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vcs/encoding.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

struct BlameLine {
    std::string commit;
    std::string author;
    double time_ms = 0;
    std::string summary;
    bool operator==(const BlameLine&) const = default;
};
nlohmann::ordered_json to_json(const BlameLine& line);

inline constexpr std::string_view kNotCommittedYet = "Not Committed Yet";

// One entry per line of the displayed text, in line order.
Result<std::vector<BlameLine>> blame_file(const RepoHandle& repo, const fs::path& path,
                                          const std::optional<std::string>& text,
                                          const std::optional<std::string>& revision,
                                          const TextEncoding& encoding);
// Entries in final-line order; never fails.
std::vector<BlameLine> parse_blame_porcelain(std::string_view output);
std::vector<BlameLine> uncommitted_blame_lines(std::size_t count);
// Line feeds, plus one for a last line without one.
std::size_t blame_line_count(std::string_view text);

}  // namespace tarnwick::vcs
