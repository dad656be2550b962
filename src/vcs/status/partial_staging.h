// Staging part of a file: chosen hunks, whose new index content is built here and stored as a blob,
// or a patch built from selected lines, handed to `git apply --cached`. Only the index changes. The
// front end works on decoded text; the index keeps the file's bytes in the file's own encoding.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/command_call.h"
#include "core/record_reader.h"
#include "vcs/cli.h"
#include "vcs/context.h"
#include "vcs/encoding.h"
#include "vcs/history/history_records.h"
#include "vcs/roots.h"

namespace tarnwick::vcs {

// {start, lines, oldStart, oldLines}
nlohmann::ordered_json to_json(const HunkRange& range);

// A hunk as the front end showed it: its range and its old lines. Staging refuses when the hunk at
// that index no longer has them, so a file edited since it was shown never stages another change.
struct ShownHunk {
    HunkRange range;
    std::string old_text;
};

// Stages the hunks (indices into the hunks between the index content and `working_text`) of the
// file; each shown hunk, in the same order, must still match.
Result<void> stage_hunks(const RepoHandle& repo, const fs::path& path, std::string_view working_text,
                         const std::vector<std::uint32_t>& hunks, const std::vector<ShownHunk>& shown,
                         const TextEncoding& encoding);

// The encoding of a file by its absolute path.
using EncodingLookup = std::function<TextEncoding(const fs::path&)>;
// Hunk lines re-encoded in their file's encoding, then `git apply --cached`. A blank patch does
// nothing.
Result<void> stage_patch(const RepoHandle& repo, std::string_view patch, const EncodingLookup& encoding_of);

// {path, hunks: number[], shown: LineHunk[]}: null.
void vcs_stage_hunks(app::CommandCall call, Context& ctx);
// {patch}: null.
void vcs_stage_patch(app::CommandCall call, Context& ctx);

// The bodies.
Result<void> stage_hunks_in_window(VcsState& state, std::string_view window, std::string_view path,
                                   const std::vector<std::uint32_t>& hunks,
                                   const std::vector<ShownHunk>& shown);
Result<void> stage_patch_in_window(VcsState& state, std::string_view window, std::string_view patch);

}  // namespace tarnwick::vcs

namespace tarnwick::app {

// An object with the record's keys, or an array of its values in key order.
template <>
struct ArgDecoder<vcs::HunkRange> {
    static Result<vcs::HunkRange> decode(const nlohmann::json& value, std::string_view label);
};
template <>
struct ArgDecoder<vcs::PartialCommitFile> {
    static Result<vcs::PartialCommitFile> decode(const nlohmann::json& value, std::string_view label);
};
// A line hunk as sent to the front end: start, lines, oldStart, oldLines and oldText (kind ignored).
template <>
struct ArgDecoder<vcs::ShownHunk> {
    static Result<vcs::ShownHunk> decode(const nlohmann::json& value, std::string_view label);
};

}  // namespace tarnwick::app
