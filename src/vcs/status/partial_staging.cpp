/*
 * Decodes hunk selections from JSON and puts chosen parts of a file's changes into the git index.
 * One route diffs the index content against the current text, checks the picked hunks against
 * those the caller was shown, and stores a rebuilt text as a blob. The other walks a patch line by
 * line, converts hunk lines to the encoding of their file and pipes the result to git apply. The
 * command handlers decode their arguments, move to the blocking pool, and run either route through
 * run_changing once the repository is resolved.
 */
#include "vcs/status/partial_staging.h"
#include "core/expected.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "core/try.h"
#include "vcs/diff/file_versions.h"
#include "vcs/diff/line_diff.h"
#include "vcs/diff/patch.h"
#include "vcs/pipeline.h"
#include "vcs/status/temp_index.h"

namespace tarnwick::app {
namespace {

// The members of a record given as an object (by key) or an array (in key order).
Expected<std::vector<const nlohmann::json*>, std::string> partial_record_members(
    const nlohmann::json& value, std::initializer_list<std::string_view> keys, std::string_view expected) {
    // The pointers refer into `value`, so nothing is copied and the list must not outlive it.
    // Whatever the shape, members come out in the order of `keys`, which lets callers address them
    // by position.
    std::vector<const nlohmann::json*> members;
    if (value.is_object()) {
        for (auto key : keys) {
            auto found = value.find(std::string(key));
            if (found == value.end()) return std::unexpected("missing field `" + std::string(key) + "`");
            members.push_back(&*found);
        }
    } else if (value.is_array()) {
        // An array has no names to check, so its length must match exactly: three numbers for a
        // hunk range give "invalid length 3, expected struct HunkRange with 4 elements".
        if (value.size() != keys.size())
            return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                                   std::string(expected));
        for (const auto& item : value) members.push_back(&item);
    } else {
        return std::unexpected(invalid_type(value, expected));
    }
    return members;
}

// Reads just the first four members, so a shown hunk's five-member list works too, with its old
// text left at index 4 for the caller. The order of `fields` has to follow the keys given to
// partial_record_members, or numbers would be silently exchanged.
Expected<vcs::HunkRange, std::string> partial_hunk_range_of(const std::vector<const nlohmann::json*>& members,
                                                            std::string_view label) {
    vcs::HunkRange range;
    std::uint32_t* fields[] = {&range.start, &range.lines, &range.old_start, &range.old_lines};
    for (std::size_t i = 0; i < 4; ++i) {
        auto number = ArgDecoder<std::uint32_t>::decode(*members[i], label);
        if (!number) return std::unexpected(number.error());
        *fields[i] = *number;
    }
    return range;
}

}  // namespace

namespace {
Expected<vcs::HunkRange, std::string> decode_hunk_range(const nlohmann::json& value, std::string_view label) {
    auto members = partial_record_members(value, {"start", "lines", "oldStart", "oldLines"},
                                          "struct HunkRange with 4 elements");
    if (!members) return std::unexpected(members.error());
    return partial_hunk_range_of(*members, label);
}
}  // namespace

Result<vcs::HunkRange> ArgDecoder<vcs::HunkRange>::decode(const nlohmann::json& value,
                                                          std::string_view label) {
    return vcs::record_result(decode_hunk_range(value, label));
}

namespace {
Expected<vcs::PartialCommitFile, std::string> decode_partial_commit_file(const nlohmann::json& value,
                                                                         std::string_view label) {
    auto members =
        partial_record_members(value, {"path", "hunks"}, "struct PartialCommitFile with 2 elements");
    if (!members) return std::unexpected(members.error());
    auto path = ArgDecoder<std::string>::decode(*(*members)[0], label);
    if (!path) return std::unexpected(path.error());
    auto hunks = ArgDecoder<std::vector<vcs::HunkRange>>::decode(*(*members)[1], label);
    if (!hunks) return std::unexpected(hunks.error());
    return vcs::PartialCommitFile{std::move(*path), std::move(*hunks)};
}
}  // namespace

Result<vcs::PartialCommitFile> ArgDecoder<vcs::PartialCommitFile>::decode(const nlohmann::json& value,
                                                                          std::string_view label) {
    return vcs::record_result(decode_partial_commit_file(value, label));
}

namespace {
Expected<vcs::ShownHunk, std::string> decode_shown_hunk(const nlohmann::json& value, std::string_view label) {
    // The helper would also take a five-element array, so that form is turned away first; a shown
    // hunk must be an object.
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct LineHunk"));
    auto members = partial_record_members(value, {"start", "lines", "oldStart", "oldLines", "oldText"},
                                          "struct LineHunk");
    if (!members) return std::unexpected(members.error());
    auto range = partial_hunk_range_of(*members, label);
    if (!range) return std::unexpected(range.error());
    auto old_text = ArgDecoder<std::string>::decode(*(*members)[4], label);
    if (!old_text) return std::unexpected(old_text.error());
    return vcs::ShownHunk{*range, std::move(*old_text)};
}
}  // namespace

Result<vcs::ShownHunk> ArgDecoder<vcs::ShownHunk>::decode(const nlohmann::json& value,
                                                          std::string_view label) {
    return vcs::record_result(decode_shown_hunk(value, label));
}

}  // namespace tarnwick::app

namespace tarnwick::vcs {
namespace {

AppError partial_refusal(std::string message) {
    return vcs_error(std::move(message), VcsErrorKind::InvalidInput);
}

// An index alone does not identify a hunk: when an edit above adds one, the former hunk 1 becomes
// hunk 2, and the index now names something else. Comparing the four position numbers as well as
// the old text catches this.
bool partial_hunk_as_shown(const LineHunk& hunk, const ShownHunk& shown) {
    return hunk.start == shown.range.start && hunk.lines == shown.range.lines &&
           hunk.old_start == shown.range.old_start && hunk.old_lines == shown.range.old_lines &&
           hunk.old_text == shown.old_text;
}

}  // namespace

nlohmann::ordered_json to_json(const HunkRange& range) {
    nlohmann::ordered_json out;
    out["start"] = range.start;
    out["lines"] = range.lines;
    out["oldStart"] = range.old_start;
    out["oldLines"] = range.old_lines;
    return out;
}

Result<void> stage_hunks(const RepoHandle& repo, const fs::path& path, std::string_view working_text,
                         const std::vector<std::uint32_t>& hunks, const std::vector<ShownHunk>& shown,
                         const TextEncoding& encoding) {
    if (hunks.empty()) return {};
    // `hunks` and `shown` are parallel lists, and the loop below reads shown[i] for each hunks[i],
    // so unequal lengths must stop here.
    if (shown.size() != hunks.size())
        return std::unexpected(partial_refusal("each staged hunk needs the hunk as it was shown"));
    auto relative = repo_relative(repo, path);
    if (!relative) return std::unexpected(relative.error());
    // Stage 0 is the ordinary, unconflicted index entry. When no content comes back, the empty
    // string below serves as the old side of the diff.
    auto stored = read_file_at(repo, *relative, ":0");
    if (!stored) return std::unexpected(stored.error());
    std::string index_bytes = stored->value_or(std::string());
    if (looks_binary(index_bytes, encoding))
        return std::unexpected(partial_refusal("binary files cannot be staged partially"));
    std::string base = decode_file_text(index_bytes, encoding);
    auto now = diff_hunks(base, working_text);
    // A set, so an index sent twice is applied once: {2, 2} passes the checks both times and
    // selects hunk 2 a single time.
    std::set<std::size_t> selected;
    for (std::size_t i = 0; i < hunks.size(); ++i) {
        if (hunks[i] >= now.size()) return std::unexpected(partial_refusal("hunk no longer exists"));
        if (!partial_hunk_as_shown(now[hunks[i]], shown[i]))
            return std::unexpected(partial_refusal("hunk changed since it was shown"));
        selected.insert(hunks[i]);
    }
    std::string rebuilt = apply_selected_hunks(base, working_text, selected);
    // The byte order mark is looked for in the stored bytes, and asked for again when it was there
    // and belongs to this same encoding, so that staging a hunk does not add or drop one.
    auto bom = bom_encoding(index_bytes);
    auto bytes = encode_file_text(rebuilt, encoding, bom && *bom == encoding);
    if (!bytes) return std::unexpected(bytes.error());
    return write_index_blob(repo, *relative, *bytes, std::nullopt);
}

Result<void> stage_patch(const RepoHandle& repo, std::string_view patch_text,
                         const EncodingLookup& encoding_of) {
    if (app::trim_unicode_space(patch_text).empty()) return {};
    std::string patch(patch_text);
    // The loop relies on this final newline. Without it find would return npos, end + 1 would wrap
    // to 0, and the empty line taken would leave `rest` unchanged for ever.
    if (!patch.ends_with('\n')) patch += '\n';
    std::string out;
    out.reserve(patch.size());
    // Collects the current file's lines from "diff --git" up to its first hunk. It stays in place
    // for later hunks of the same file, which look up their path from it again.
    std::string header;
    std::optional<TextEncoding> encoding;  // set once a hunk of the current file began
    std::string_view rest = patch;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end + 1);
        rest.remove_prefix(line.size());
        if (line.starts_with("diff --git ")) {
            header.assign(line);
            // Clearing this puts the loop back in header mode. Otherwise the next file's "--- "
            // and "+++ " lines would be taken for removed and added text and be re-encoded.
            encoding.reset();
            out += line;
        } else if (line.starts_with("@@ ")) {
            auto paths = patch_touched_paths(header);
            if (paths.empty()) return std::unexpected(partial_refusal("patch hunk has no file header"));
            // A path that leaves the repository never reaches the encoding lookup.
            auto inside = absolute_lexical(repo_join(repo, paths.front()));
            if (!inside)
                return std::unexpected(
                    vcs_error(paths.front() + " is outside the repository", VcsErrorKind::InvalidInput));
            auto relative = repo_relative(repo, *inside);
            if (!relative) return std::unexpected(relative.error());
            encoding = encoding_of(repo_join(repo, *relative));
            out += line;
        } else if (encoding && (line.starts_with(' ') || line.starts_with('+') || line.starts_with('-'))) {
            // The marker is kept apart, so just the text after it is encoded. In a Latin-1 file
            // "+é" becomes '+' and the single byte E9, matching the bytes the index holds. No byte
            // order mark is asked for, as this is a fragment of a file.
            auto bytes = encode_file_text(line.substr(1), *encoding, false);
            if (!bytes) return std::unexpected(bytes.error());
            out += line[0];
            out += *bytes;
        } else {
            if (!encoding) header += line;
            out += line;
        }
    }
    // --cached leaves the working file alone, --unidiff-zero accepts hunks without context lines,
    // and --recount makes git work out hunk lengths itself, since picking single lines can leave
    // the counts in the @@ lines wrong. The final "-" reads the patch from standard input.
    auto applied = run_git_strict(
        repo.root, {"apply", "--cached", "--unidiff-zero", "--whitespace=nowarn", "--recount", "-"}, out);
    if (!applied) return std::unexpected(applied.error());
    return {};
}

}  // namespace tarnwick::vcs

namespace tarnwick::vcs {
namespace {

// The editor's text of the file when it is open there (unsaved edits count), else the file's bytes
// decoded with its encoding and with LF line ends.
Result<std::string> partial_working_text(VcsState& state, const std::optional<std::string>& scope,
                                         const fs::path& file, const TextEncoding& encoding) {
    if (state.host.open_document_text)
        if (auto open = state.host.open_document_text(scope, file)) return std::move(*open);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(from_system_error(std::error_code(errno, std::generic_category())));
    std::string bytes;
    char block[65536];
    for (;;) {
        ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // errno is saved before close, which may overwrite it.
            auto ec = std::error_code(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(from_system_error(ec));
        }
        if (got == 0) break;
        bytes.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return normalize_line_endings(decode_file_text(bytes, encoding));
}

}  // namespace

Result<void> stage_hunks_in_window(VcsState& state, std::string_view window, std::string_view path,
                                   const std::vector<std::uint32_t>& hunks,
                                   const std::vector<ShownHunk>& shown) {
    auto set = TRY(state.window_repositories(window));
    auto repo = TRY(resolve_path_repo(set, path));
    auto scope = state.window_thread_scope(window);
    fs::path file{std::string(path)};
    TextEncoding encoding =
        state.host.file_encoding ? state.host.file_encoding(scope, file) : TextEncoding::utf8();
    return run_changing(state, window, *repo, std::nullopt, [&]() -> Result<void> {
        // Read inside the work and not before it, so that the hunks are checked against the text
        // as it is when staging runs.
        auto text = partial_working_text(state, scope, file, encoding);
        if (!text) return std::unexpected(text.error());
        return stage_hunks(*repo, file, *text, hunks, shown, encoding);
    });
}

Result<void> stage_patch_in_window(VcsState& state, std::string_view window, std::string_view patch) {
    auto set = TRY(state.window_repositories(window));
    auto repo = TRY(resolve_window_repo(set, std::nullopt));
    auto scope = state.window_thread_scope(window);
    EncodingLookup encoding_of = [&](const fs::path& file) {
        return state.host.file_encoding ? state.host.file_encoding(scope, file) : TextEncoding::utf8();
    };
    return run_changing(state, window, *repo, std::nullopt,
                        [&]() -> Result<void> { return stage_patch(*repo, patch, encoding_of); });
}

void vcs_stage_hunks(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto path = TRY_ARG(call, required<app::AbsolutePath>("path"));
    auto hunks = TRY_ARG(call, required<std::vector<std::uint32_t>>("hunks"));
    auto shown = TRY_ARG(call, required<std::vector<ShownHunk>>("shown"));
    // The arguments are captured by value because they belong to this call's frame, while `state`
    // is captured by reference and has to outlive the queued work.
    on_blocking_pool(
        std::move(call), ctx,
        [&state = ctx.state, window, path = path.path.string(), hunks, shown](app::CommandCall& c) {
            c.answer(stage_hunks_in_window(state, window, path, hunks, shown));
        });
}

void vcs_stage_patch(app::CommandCall call, Context& ctx) {
    auto window = TRY_ARG(call, window());
    auto patch = TRY_ARG(call, required<std::string>("patch"));
    on_blocking_pool(std::move(call), ctx, [&state = ctx.state, window, patch](app::CommandCall& c) {
        c.answer(stage_patch_in_window(state, window, patch));
    });
}

}  // namespace tarnwick::vcs
