/*
 * Turns git's porcelain blame output into merged line runs, and guards the path before git is
 * asked. blame_file checks the folder and the path, runs git and hands its output to
 * parse_blame_porcelain. The parser first gathers groups and commit details separately, then joins
 * them by commit id, because git prints a commit's details only the first time that commit
 * appears. A refused path is an error, while a missing file or a failed git run is an empty list.
 */
#include "git/blame.h"

#include <charconv>
#include <map>
#include <optional>

#include "core/editor_error.h"
#include "git/runner.h"
#include "git/text.h"

namespace tarnwick::git {
namespace {

AppError blame_outside_open_roots(const std::string& text) {
    editor::EditorError error;
    error.kind = editor::EditorErrorKind::editor_outside_roots;
    error.message = text + " is not inside a root of an open Thread";
    error.path = text;
    return errors::editor_failure(std::move(error));
}

// The whole text must be a number that fits: "12" gives 12, while "", "12a" and "4294967296" give
// nothing.
std::optional<std::uint32_t> thread_blame_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An unreadable time becomes 0 instead of dropping the run it belongs to.
std::int64_t thread_blame_time(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

bool thread_blame_forty_hex(std::string_view id) {
    if (id.size() != 40) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

nlohmann::ordered_json to_json(const BlameRange& range) {
    nlohmann::ordered_json out;
    out["line"] = range.line;
    out["count"] = range.count;
    out["commit"] = range.commit;
    out["author"] = range.author;
    out["time"] = range.time;
    return out;
}

std::vector<BlameRange> parse_blame_porcelain(std::string_view text) {
    struct Group {
        std::string commit;
        std::uint32_t first;
        std::uint32_t count;
    };
    // Author and time by commit id, filled as the detail lines come and looked up once all groups
    // are known.
    std::map<std::string, std::pair<std::string, std::int64_t>> commits;
    std::vector<Group> groups;
    std::optional<std::string> current;
    for (auto line : output_lines(text)) {
        // Content lines begin with a tab in porcelain output; skipping them first keeps file text
        // from being read as a header or an author line.
        if (!line.empty() && line.front() == '\t') continue;
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        for (;;) {
            auto space = rest.find(' ');
            fields.push_back(rest.substr(0, space));
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
        if (thread_blame_forty_hex(fields[0])) {
            current = std::string(fields[0]);
            auto final_line = fields.size() > 2 ? thread_blame_number(fields[2]) : std::nullopt;
            auto count = fields.size() > 3 ? thread_blame_number(fields[3]) : std::nullopt;
            if (final_line && count)
                groups.push_back({*current, *final_line == 0 ? 0 : *final_line - 1, *count});
            continue;
        }
        if (!current) continue;
        if (line.starts_with("author "))
            commits[*current].first = std::string(line.substr(7));
        else if (line.starts_with("author-time "))
            commits[*current].second = thread_blame_time(line.substr(12));
    }
    std::vector<BlameRange> out;
    for (const auto& group : groups) {
        // The all-zero id is git's mark for lines not committed yet.
        if (group.commit == std::string(40, '0')) continue;
        if (!out.empty() && out.back().commit == group.commit &&
            out.back().line + out.back().count == group.first) {
            out.back().count += group.count;
            continue;
        }
        auto known = commits.find(group.commit);
        out.push_back({group.first, group.count, group.commit,
                       known == commits.end() ? "" : known->second.first,
                       known == commits.end() ? 0 : known->second.second});
    }
    return out;
}

Result<std::vector<BlameRange>> blame_file(const std::function<bool(const fs::path&)>& in_open_thread,
                                           const fs::path& root, const std::string& path) {
    if (!in_open_thread(root)) return std::unexpected(blame_outside_open_roots(root.string()));
    if (path.empty()) return std::unexpected(blame_outside_open_roots(path));
    // Only plain names and "." parts: no root, no drive, no "..", with either separator.
    bool escapes = path.front() == '/' || path.front() == '\\' || (path.size() >= 2 && path[1] == ':');
    // Compares whole parts, so "src/../x" is refused while "a..b" passes.
    for (std::string_view rest = path; !escapes && !rest.empty();) {
        auto sep = rest.find_first_of("/\\");
        escapes = rest.substr(0, sep) == "..";
        rest.remove_prefix(sep == std::string_view::npos ? rest.size() : sep + 1);
    }
    if (escapes) return std::unexpected(blame_outside_open_roots(path));
    std::error_code ec;
    if (!fs::is_regular_file(root / path, ec)) return std::vector<BlameRange>();
    // The lines of the file as it is: the repository's text conversion would change them.
    auto output = run_git_args(root, {"blame", "--porcelain", "--no-textconv", "--", path}, "blame");
    if (!output) return std::vector<BlameRange>();
    return parse_blame_porcelain(*output);
}

}  // namespace tarnwick::git
