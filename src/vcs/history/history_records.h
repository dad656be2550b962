// The records of the commit log and commits: the log query and commit options the page sends (read
// in object or array form, a repeated or missing member refused), and the commit, changed-file and
// range records the history commands answer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/record_reader.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

enum class LogOrder { topo, date };

struct LogQuery {
    std::optional<std::string> branch;
    std::optional<std::string> path;
    std::optional<std::string> author;
    std::optional<std::string> text;
    std::uint32_t skip = 0;
    std::uint32_t limit = 0;
    std::optional<std::string> range;
    bool text_regex = false;
    bool text_match_case = false;
    std::vector<std::string> branches;
    std::vector<std::string> authors;
    LogOrder order = LogOrder::topo;
    bool first_parent = false;
    bool no_merges = false;
    std::optional<double> since_ms;
    std::optional<double> until_ms;
};

// A hunk's place: on the working side (start, lines) and the index side (oldStart, oldLines), as the
// line hunks give them.
struct HunkRange {
    std::uint32_t start = 0;
    std::uint32_t lines = 0;
    std::uint32_t old_start = 0;
    std::uint32_t old_lines = 0;
    bool operator==(const HunkRange&) const = default;
};

// The hunks of one file in a partial commit.
struct PartialCommitFile {
    std::string path;
    std::vector<HunkRange> hunks;
};

struct CommitOptions {
    bool amend = false;
    bool sign_off = false;
    std::optional<std::string> author;
    bool run_hooks = true;
    std::vector<PartialCommitFile> partial;
};

// `place` carries the keys the text named twice (none for a value built in memory).
Result<LogQuery> read_log_query(const nlohmann::json& value, const app::RecordPlace& place = {});
Result<CommitOptions> read_commit_options(const nlohmann::json& value, const app::RecordPlace& place = {});
// From JSON text, a key named twice in any object refused.
Result<LogQuery> read_log_query_text(std::string_view text);
Result<CommitOptions> read_commit_options_text(std::string_view text);

struct LogCommit {
    std::string id;
    std::string short_id;
    std::vector<std::string> parents;
    std::string author;
    std::string email;
    double time_ms = 0;
    std::string summary;
    std::string message;
    std::vector<std::string> refs;
    double commit_time_ms = 0;
};
nlohmann::ordered_json to_json(const LogCommit& commit);

struct ChangedFile {
    std::string path;
    FileStatusKind kind = FileStatusKind::modified;
    std::optional<std::string> old_path;
    bool operator==(const ChangedFile&) const = default;
};
nlohmann::ordered_json to_json(const ChangedFile& file);

struct RangeChangedFile {
    std::string path;
    FileStatusKind kind = FileStatusKind::modified;
    std::optional<std::string> old_path;
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool operator==(const RangeChangedFile&) const = default;
};
nlohmann::ordered_json to_json(const RangeChangedFile& file);

// `git diff --name-status -z` output as changed files, sorted by path (stable).
std::vector<ChangedFile> parse_name_status(std::string_view output);

}  // namespace tarnwick::vcs

namespace tarnwick::app {

template <>
struct ArgDecoder<vcs::LogQuery> {
    static Result<vcs::LogQuery> decode(const nlohmann::json& value, std::string_view) {
        return vcs::read_log_query(value);
    }
};
template <>
struct ArgDecoder<vcs::CommitOptions> {
    static Result<vcs::CommitOptions> decode(const nlohmann::json& value, std::string_view) {
        return vcs::read_commit_options(value);
    }
};

}  // namespace tarnwick::app
