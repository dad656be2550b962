/*
 * Works out, for the lines of a file as an editor shows them, which commit last touched each one.
 * blame_file picks the bytes to blame (the disk file or the caller's text in the disk file's
 * shape), feeds them to git on standard input and hands the porcelain output to
 * parse_blame_porcelain. When git refuses that input, it blames the committed version and carries
 * the result over to the displayed text with a line diff. Either way the answer is cut or padded
 * to the number of displayed lines, so the index in the result is the line index. Nothing is kept
 * between calls.
 */
#include "vcs/blame.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "core/utf8.h"
#include "vcs/file_versions.h"
#include "vcs/line_diff.h"

namespace tarnwick::vcs {
namespace {

// The id git blame itself gives to lines that belong to no commit, so lines made up here look the
// same as git's own.
const std::string kBlameZeroCommit(40, '0');

// Milliseconds since the epoch as a double, like BlameLine's time; a clock set before 1970 gives 0
// and not a negative time.
double blame_now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0.0 : static_cast<double>(ms);
}

BlameLine blame_uncommitted_line(double time) {
    return {kBlameZeroCommit, std::string(kNotCommittedYet), time, ""};
}

// The length is a minimum, so 40-digit SHA-1 and 64-digit SHA-256 ids both pass.
bool blame_hex_id(std::string_view id) {
    return id.size() >= 40 && std::ranges::all_of(id, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Strict parse: from_chars takes no leading '+', so one is removed first, and the number must use
// up the whole text. "+12" gives 12, while "", "12x" and a value above 32 bits give nothing.
std::optional<std::uint32_t> blame_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Reads in binary mode because the bytes go to git as they are, and a translated line ending would
// make unchanged lines look changed.
VcsResult<std::string> blame_disk_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // The stream doesn't say why it failed to open, so existence decides: a missing file is
        // reported as not found, and a file that is there as permission denied.
        if (!fs::exists(file, ec))
            return std::unexpected(
                from_system_error(std::make_error_code(std::errc::no_such_file_or_directory)));
        return std::unexpected(from_system_error(std::make_error_code(std::errc::permission_denied)));
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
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

// A last line without a line feed still counts: "a\nb" and "a\nb\n" both give 2, and "" gives 0.
std::size_t blame_line_count(std::string_view text) {
    auto feeds = static_cast<std::size_t>(std::ranges::count(text, '\n'));
    return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The clock is read once, so all the lines carry the same time.
std::vector<BlameLine> uncommitted_blame_lines(std::size_t count) {
    return std::vector<BlameLine>(count, blame_uncommitted_line(blame_now_ms()));
}

// Walks the output as a small state machine: a header line "<id> <original line> <final line>"
// opens an entry, the lines after it describe its commit, and a line starting with a tab (the
// file's text) closes it. Porcelain output describes a commit only the first time it appears, so
// the details are kept by id and joined to the lines at the end.
std::vector<BlameLine> parse_blame_porcelain(std::string_view output) {
    struct Info {
        std::string author, summary;
        double time_ms = 0;
    };
    std::unordered_map<std::string, Info> commits;
    std::vector<std::pair<std::uint32_t, std::string>> lines;
    // The commit being described; empty means that the next header line is awaited.
    std::optional<std::string> current;
    while (true) {
        auto end = output.find('\n');
        auto piece = output.substr(0, end);
        if (piece.starts_with('\t')) {
            current.reset();
        } else if (!current) {
            std::vector<std::string_view> tokens;
            std::string_view rest = piece;
            while (!rest.empty()) {
                auto space = rest.find(' ');
                tokens.push_back(rest.substr(0, space));
                rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
            }
            // Anything that isn't a proper header is passed over, including the empty piece after
            // the final line feed.
            if (tokens.size() >= 3 && blame_hex_id(tokens[0])) {
                if (auto final_line = blame_u32(tokens[2])) {
                    std::string id(tokens[0]);
                    // Leaves the details alone when the commit was already seen, since a repeated
                    // header brings no new ones.
                    commits.try_emplace(id);
                    lines.emplace_back(*final_line, id);
                    current = id;
                }
            }
        } else {
            auto& info = commits[*current];
            if (piece.starts_with("author ")) {
                info.author = app::to_valid_utf8(piece.substr(7));
            } else if (piece.starts_with("author-time ")) {
                std::string value(app::trim_unicode_space(piece.substr(12)));
                double seconds = 0;
                auto [at, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
                // Git gives seconds: "1700000000" becomes 1700000000000. A value that isn't a
                // number from end to end becomes 0.
                info.time_ms = ec == std::errc() && at == value.data() + value.size() && !value.empty()
                                   ? seconds * 1000.0
                                   : 0;
            } else if (piece.starts_with("summary ")) {
                info.summary = app::to_valid_utf8(piece.substr(8));
            }
        }
        // Tested after the piece is handled, so a last line without a line feed isn't lost.
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    // Puts the entries in file order; the line numbers are dropped afterwards and only the
    // position remains.
    std::ranges::stable_sort(lines, {}, &std::pair<std::uint32_t, std::string>::first);
    std::vector<BlameLine> out;
    out.reserve(lines.size());
    for (const auto& [number, id] : lines) {
        const auto& info = commits[id];
        out.push_back({id, info.author, info.time_ms, info.summary});
    }
    return out;
}

// `text` is the unsaved content of the editor; without it the file on disk is blamed. `revision`
// is where the history starts, HEAD when absent.
VcsResult<std::vector<BlameLine>> blame_file(const RepoHandle& repo, const fs::path& path,
                                             const std::optional<std::string>& text,
                                             const std::optional<std::string>& revision,
                                             const TextEncoding& encoding) {
    auto relative = repo_relative(repo, path);
    if (!relative) return std::unexpected(relative.error());
    std::string rev = "HEAD";
    if (revision) {
        rev = std::string(app::trim_unicode_space(*revision));
        // The revision stands before "--" in the arguments, where git would read a leading '-' as
        // an option.
        if (rev.empty() || rev.starts_with('-'))
            return std::unexpected(VcsError{"invalid revision '" + rev + "'", VcsErrorKind::InvalidInput});
    }
    // A failed read isn't an error yet: it matters only when no text was given.
    auto disk = blame_disk_bytes(repo_join(repo, *relative));
    std::string input;
    std::string displayed;
    if (!text) {
        if (!disk) return std::unexpected(disk.error());
        displayed = decode_file_text(*disk, encoding);
        input = std::move(*disk);
    } else {
        // With text given, a file that can't be read counts as empty.
        std::string disk_bytes = disk ? std::move(*disk) : std::string();
        auto disk_text = decode_file_text(disk_bytes, encoding);
        auto wanted = normalize_line_endings(*text);
        // Text that differs from the disk only in its line endings is blamed by the disk's own
        // bytes, which also spares a round trip through the encoding.
        if (wanted == normalize_line_endings(disk_text)) {
            input = std::move(disk_bytes);
        } else {
            // Puts the disk file's line ending back in place of each '\n', so that untouched lines
            // match the committed ones byte for byte.
            auto ending = detect_line_ending(disk_text);
            std::string shaped;
            shaped.reserve(wanted.size());
            for (char c : wanted) {
                if (c == '\n')
                    shaped += ending;
                else
                    shaped += c;
            }
            // The byte order mark is written only if the disk file has one for this same encoding;
            // adding or losing it would change the first line.
            auto bom = bom_encoding(disk_bytes);
            auto encoded = encode_file_text(shaped, encoding, bom && *bom == encoding);
            if (!encoded) return std::unexpected(encoded.error());
            input = std::move(*encoded);
        }
        displayed = *text;
    }
    auto count = blame_line_count(displayed);
    auto committed = read_file_at(repo, *relative, rev);
    if (!committed) return std::unexpected(committed.error());
    // The file doesn't exist at that revision, so there is no history to ask git about.
    if (!*committed) return uncommitted_blame_lines(count);

    // The lines as displayed: the repository's text conversion would change them (and run its program).
    std::vector<std::string> args = {"--literal-pathspecs", "blame", "--porcelain", "--no-textconv"};
    // "--contents -" makes git read the content from standard input, while "--literal-pathspecs"
    // keeps characters such as '*' in the path from acting as a pattern.
    args.insert(args.end(), {"--contents", "-", rev, "--", *relative});
    // Not the strict call, because the exit code and message are needed to tell a refusal of
    // --contents from other failures.
    auto first = run_git(repo.root, args, input);
    if (!first) return std::unexpected(first.error());
    std::vector<BlameLine> entries;
    bool carried = false;
    if (first->code == 0) {
        entries = parse_blame_porcelain(app::to_valid_utf8(first->out));
    } else if (app::to_valid_utf8(first->err).find("cannot use --contents") != std::string::npos) {
        // Blames the committed version alone; the entries then fit the committed lines, not yet
        // the displayed ones.
        auto second = run_git_strict(repo.root, {"--literal-pathspecs", "blame", "--porcelain",
                                                 "--no-textconv", rev, "--", *relative});
        if (!second) return std::unexpected(second.error());
        entries = parse_blame_porcelain(app::to_valid_utf8(second->out));
        carried = true;
    } else {
        return std::unexpected(classify_git_failure(args, first->err, first->out, first->code));
    }
    // Git fills in its own wording for lines without a commit; it's replaced by ours, and git's
    // time stays.
    for (auto& entry : entries)
        if (std::ranges::all_of(entry.commit, [](char c) { return c == '0'; })) {
            entry.author = kNotCommittedYet;
            entry.summary.clear();
        }
    if (carried) {
        auto committed_text = read_file_text_at(repo, repo_join(repo, *relative), rev, encoding);
        if (!committed_text) return std::unexpected(committed_text.error());
        auto hunks = diff_hunks(committed_text->value_or(""), displayed);
        double stamp = blame_now_ms();
        for (auto it = hunks.rbegin(); it != hunks.rend(); ++it) {
            auto size = entries.size();
            // Both bounds are held to the list's size, as the iterators below must not pass its
            // end.
            auto low = std::min<std::size_t>(it->old_start, size);
            auto high = std::min<std::size_t>(low + it->old_lines, size);
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(low),
                          entries.begin() + static_cast<std::ptrdiff_t>(high));
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(low), it->lines,
                           blame_uncommitted_line(stamp));
        }
    }
    // Git's idea of the line count can differ from the displayed text's, so the list is made to
    // fit: surplus entries go, and missing ones count as uncommitted.
    if (entries.size() > count) entries.resize(count);
    if (entries.size() < count) {
        double stamp = blame_now_ms();
        entries.resize(count, blame_uncommitted_line(stamp));
    }
    return entries;
}

}  // namespace tarnwick::vcs
