/*
 * Finds, for the lines of a displayed text, the commit that last changed them. blame_file chooses
 * which text git blames and how it is handed over, and parse_blame_porcelain turns the output into
 * entries in line order. When git blamed something other than the displayed text, a line diff
 * replaces the entries of changed lines with uncommitted ones. The list is finally cut or padded
 * to blame_line_count of the displayed text, so an index in the result is a line of that text.
 */
#include "vcs/diff/blame.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <unordered_map>

#include "core/store.h"
#include "core/utf8.h"
#include "vcs/diff/file_versions.h"
#include "vcs/diff/line_diff.h"

namespace tarnwick::vcs {
namespace {

// Git's id for lines that are in no commit. A SHA-256 repository prints 64 zeros, so blame_file
// tests the characters of an id instead of comparing with this constant.
const std::string kBlameZeroCommit(40, '0');

double blame_now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0.0 : static_cast<double>(ms);
}

BlameLine blame_uncommitted_line(double time) {
    return {kBlameZeroCommit, std::string(kNotCommittedYet), time, ""};
}

// SHA-1 ids have 40 digits and SHA-256 ids 64, so 40 is a minimum and not the exact length.
bool blame_hex_id(std::string_view id) {
    return id.size() >= 40 && std::ranges::all_of(id, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The whole text must be a number after at most one plus sign: "+12" gives 12, while "", "+",
// "12x" and "4294967296" (one past the range) give nothing.
std::optional<std::uint32_t> blame_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

nlohmann::ordered_json to_json(const BlameLine& line) {
    nlohmann::ordered_json out;
    out["commit"] = line.commit;
    out["author"] = line.author;
    out["timeMs"] = line.time_ms;
    out["summary"] = line.summary;
    return out;
}

// "a\nb" and "a\nb\n" both count 2, and an empty text counts 0.
std::size_t blame_line_count(std::string_view text) {
    auto feeds = static_cast<std::size_t>(std::ranges::count(text, '\n'));
    return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The clock is read once, so all the lines share one time.
std::vector<BlameLine> uncommitted_blame_lines(std::size_t count) {
    return std::vector<BlameLine>(count, blame_uncommitted_line(blame_now_ms()));
}

// Works as a small state machine. While current is null a piece is expected to be a header; after
// a header, field lines fill that commit's record until the tab line closes the entry. Porcelain
// output gives a commit's fields only at its first appearance, so a later header with the same id
// finds the record already filled. Pieces that fit neither state are skipped.
std::vector<BlameLine> parse_blame_porcelain(std::string_view output) {
    struct Info {
        std::string author, summary;
        double time_ms = 0;
    };
    // Keyed by views into the output, which outlives the parse.
    std::unordered_map<std::string_view, Info> commits;
    struct Line {
        std::uint32_t number;
        std::string_view id;
        // Points at the shared record, because the line is stored at its header, before the
        // author, time and summary have been read.
        const Info* info;
    };
    std::vector<Line> lines;
    Info* current = nullptr;
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view piece = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        // Tested first: a content line starts with a tab, so source text that reads like "author
        // x" is not taken for a field.
        if (piece.starts_with('\t')) {
            current = nullptr;
        } else if (!current) {
            // "<commit> <original line> <final line>[ <lines in group>]"
            const auto first = piece.find(' ');
            if (first == std::string_view::npos || !blame_hex_id(piece.substr(0, first))) continue;
            const auto second = piece.find(' ', first + 1);
            if (second == std::string_view::npos) continue;
            const auto third = piece.find(' ', second + 1);
            const auto final_line = blame_u32(piece.substr(second + 1, third - second - 1));
            if (!final_line) continue;
            const std::string_view id = piece.substr(0, first);
            current = &commits[id];  // the map's nodes stay where they are
            lines.push_back({*final_line, id, current});
        } else if (piece.starts_with("author ")) {
            current->author = app::to_valid_utf8(piece.substr(7));
        } else if (piece.starts_with("author-time ")) {
            std::string value(app::trim_unicode_space(piece.substr(12)));
            double seconds = 0;
            // The whole value must parse, otherwise the time is 0. Seconds become milliseconds:
            // 1700000000 gives 1700000000000.
            auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            current->time_ms = ec == std::errc() && at == value.data() + value.size() && !value.empty()
                                   ? seconds * 1000.0
                                   : 0;
        } else if (piece.starts_with("summary ")) {
            current->summary = app::to_valid_utf8(piece.substr(8));
        }
    }
    // The line number serves only for ordering and is not in the result; callers go by position.
    std::ranges::stable_sort(lines, {}, &Line::number);
    std::vector<BlameLine> out;
    out.reserve(lines.size());
    for (const auto& line : lines)
        out.push_back({std::string(line.id), line.info->author, line.info->time_ms, line.info->summary});
    return out;
}

Result<std::vector<BlameLine>> blame_file(const RepoHandle& repo, const fs::path& path,
                                          const std::optional<std::string>& text,
                                          const std::optional<std::string>& revision,
                                          const TextEncoding& encoding) {
    auto relative = repo_relative(repo, path);
    if (!relative) return std::unexpected(relative.error());
    std::string rev = "HEAD";
    if (revision) {
        rev = std::string(app::trim_unicode_space(*revision));
        // A leading dash is refused because git would read the revision as an option.
        if (rev.empty() || rev.starts_with('-'))
            return std::unexpected(vcs_error("invalid revision '" + rev + "'", VcsErrorKind::InvalidInput));
    }
    // A failed read ends the call only when no text was given. With a text, the missing file
    // counts as empty bytes and the text as not on disk.
    auto disk = read_work_tree_file(repo, *relative);
    std::string input;
    std::string displayed;
    // The text shown is the file on disk (line endings aside).
    bool as_on_disk = true;
    // An unsaved text over a file on disk: git blames the file and only the lines changed since are
    // carried over as uncommitted (git's own blame of a given text costs a fifth more).
    std::optional<std::string> disk_shown;
    if (!text) {
        if (!disk) return std::unexpected(disk.error());
        displayed = decode_file_text(*disk, encoding);
        input = std::move(*disk);
    } else {
        as_on_disk = disk.has_value();
        std::string disk_bytes = disk ? std::move(*disk) : std::string();
        auto disk_text = decode_file_text(disk_bytes, encoding);
        auto wanted = normalize_line_endings(*text);
        // Line endings are evened out on both sides, so "a\nb" matches "a\r\nb" on disk, and git
        // gets the disk bytes unchanged instead of a re-encoded copy.
        if (wanted == normalize_line_endings(disk_text)) {
            input = std::move(disk_bytes);
        } else {
            as_on_disk = false;
            if (disk) disk_shown = normalize_line_endings(disk_text);
            // The text is given the file's own line ending before it is encoded. With plain line
            // feeds, every line of a CRLF file could look changed to git.
            const auto ending = detect_line_ending(disk_text);
            std::string shaped;
            if (ending == "\n") {
                shaped = std::move(wanted);
            } else {
                shaped.reserve(wanted.size());
                for (char c : wanted) {
                    if (c == '\n')
                        shaped += ending;
                    else
                        shaped += c;
                }
            }
            auto bom = bom_encoding(disk_bytes);
            auto encoded = encode_file_text(shaped, encoding, bom && *bom == encoding);
            if (!encoded) return std::unexpected(encoded.error());
            input = std::move(*encoded);
        }
        displayed = *text;
    }
    // Counted on the displayed text, not on the bytes for git, since the result must match what is
    // shown.
    auto count = blame_line_count(displayed);
    // Only whether it is there: reading the committed text cost a tenth of a small file's blame.
    auto committed = file_is_at(repo, *relative, rev);
    if (!committed) return std::unexpected(committed.error());
    if (!*committed) return uncommitted_blame_lines(count);

    // The lines as displayed: the repository's text conversion would change them (and run its program).
    std::vector<std::string> args = {"--literal-pathspecs", "blame", "--porcelain", "--no-textconv"};
    // Against HEAD no revision is named, so a git that will not take a text together with one (2.39)
    // still blames the text itself; and a text as on disk is git's own blame of the file.
    const bool at_head = rev == "HEAD";
    // There are three ways. At HEAD with the text as on disk, git reads the file. At HEAD with an
    // unsaved text over an existing file, git reads the file too and the diff below carries the
    // entries over. For another revision, or a text without a file on disk, the text goes in
    // through --contents.
    const bool from_disk = at_head && disk_shown;
    const bool contents = !at_head || (!as_on_disk && !from_disk);
    if (contents) args.insert(args.end(), {"--contents", "-"});
    if (!at_head) args.push_back(rev);
    args.insert(args.end(), {"--", *relative});
    std::optional<std::string_view> given;
    if (contents) given = input;
    // Not the strict form, because a nonzero exit is examined below: a git that refuses --contents
    // with a revision is asked again for the committed file.
    auto first = run_git(repo.root, args, given);
    if (!first) return std::unexpected(first.error());
    std::vector<BlameLine> entries;
    bool carried = false;
    if (first->code == 0) {
        entries = parse_blame_porcelain(first->out);
    } else if (app::to_valid_utf8(first->err).find("cannot use --contents") != std::string::npos) {
        auto second = run_git_strict(repo.root, {"--literal-pathspecs", "blame", "--porcelain",
                                                 "--no-textconv", rev, "--", *relative});
        if (!second) return std::unexpected(second.error());
        entries = parse_blame_porcelain(second->out);
        carried = true;
    } else {
        return std::unexpected(classify_git_failure(args, first->err, first->out, first->code));
    }
    // Git words the author and summary of uncommitted lines in its own way; they are made equal to
    // blame_uncommitted_line, while the time from git stays.
    for (auto& entry : entries)
        if (std::ranges::all_of(entry.commit, [](char c) { return c == '0'; })) {
            entry.author = kNotCommittedYet;
            entry.summary.clear();
        }
    if (carried || from_disk) {
        // The base has to be the text git actually blamed, or the hunk positions would not fit the
        // entries.
        std::string base;
        if (from_disk) {
            base = std::move(*disk_shown);
        } else {
            auto committed_text = read_file_text_at(repo, repo_join(repo, *relative), rev, encoding);
            if (!committed_text) return std::unexpected(committed_text.error());
            base = committed_text->value_or("");
        }
        // The disk text was stored with normalized line endings, so the displayed text needs the
        // same, or line endings alone would show up as changes.
        auto hunks = diff_hunks(base, from_disk ? normalize_line_endings(displayed) : displayed);
        double stamp = blame_now_ms();
        for (auto it = hunks.rbegin(); it != hunks.rend(); ++it) {
            auto size = entries.size();
            // Clamped so the iterators stay in range when there are fewer entries than the hunk
            // expects.
            auto low = std::min<std::size_t>(it->old_start, size);
            auto high = std::min<std::size_t>(low + it->old_lines, size);
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(low),
                          entries.begin() + static_cast<std::ptrdiff_t>(high));
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(low), it->lines,
                           blame_uncommitted_line(stamp));
        }
    }
    // Keeps one entry per displayed line even where git or the diff counted differently: 9 entries
    // for 10 lines get one uncommitted entry at the end.
    if (entries.size() > count) entries.resize(count);
    if (entries.size() < count) {
        double stamp = blame_now_ms();
        entries.resize(count, blame_uncommitted_line(stamp));
    }
    return entries;
}

}  // namespace tarnwick::vcs
