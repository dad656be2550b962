/*
 * Reads unified diffs into one summary per file section without applying them. parse_patch_files
 * drives the work: each_patch_line hands it one line at a time, and the two counts that
 * hunk_range_count takes from an "@@" header decide whether the lines after it are content to
 * count or headers to interpret. Names come from the header lines, and git's quoted form is
 * decoded by unquote_git_path. normalize_patch_text stands apart; the parser does not need its
 * result, since the line splitter drops a CR before an LF itself.
 */
#include "vcs/diff/patch.h"

#include <charconv>
#include <limits>

#include "core/utf8.h"

namespace tarnwick::vcs {
namespace {

// Calls on_line for each line: split at LF, a CR before the LF dropped, no empty line after a
// final LF.
template <class OnLine>
void each_patch_line(std::string_view text, OnLine on_line) {
    // With no LF left, find gives npos and substr takes the whole rest, so an unfinished last line
    // is still delivered; a CR at its end stays.
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        on_line(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

bool patch_is_octal(char c) { return c >= '0' && c <= '7'; }

// The new-side path of a "diff --git " line's rest.
std::string diff_git_header_path(std::string_view rest) {
    // Both searches run from the right, so a " b/" inside the old name does not cut too early. In
    // `"a/t\303\244" "b/t\303\244"` the cut falls after `"b/` and loses the opening quote; it is
    // put back because unquote_git_path decodes only text quoted at both ends.
    constexpr std::string_view quoted = " \"b/";
    if (auto at = rest.rfind(quoted); at != std::string_view::npos)
        return unquote_git_path("\"" + std::string(rest.substr(at + quoted.size())));
    constexpr std::string_view plain = " b/";
    if (auto at = rest.rfind(plain); at != std::string_view::npos)
        return std::string(rest.substr(at + plain.size()));
    if (rest.starts_with("b/")) rest.remove_prefix(2);
    return std::string(rest);
}

std::vector<std::string_view> patch_header_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (i < text.size()) {
        while (i < text.size() && space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Stops at zero, since wrapping to 4294967295 would keep the parser in content mode. This matters
// when one side is used up first and a context line still lowers both.
void patch_count_down(std::uint32_t& counter) {
    if (counter > 0) --counter;
}

}  // namespace

nlohmann::ordered_json to_json(const PatchFile& file) {
    nlohmann::ordered_json out;
    // A pasted patch may carry bytes that are not UTF-8 in its names; JSON text cannot.
    out["path"] = app::to_valid_utf8(file.path);
    out["oldPath"] = file.old_path ? nlohmann::ordered_json(app::to_valid_utf8(*file.old_path))
                                   : nlohmann::ordered_json(nullptr);
    out["kind"] = file_status_name(file.kind);
    out["added"] = file.added;
    out["removed"] = file.removed;
    out["binary"] = file.binary;
    out["applies"] = file.applies;
    return out;
}

Result<std::string> normalize_patch_text(std::string_view text) {
    if (app::trim_unicode_space(text).empty())
        return std::unexpected(vcs_error("the patch is empty", VcsErrorKind::InvalidInput));
    std::string out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR with an LF right after it goes; one in the middle of a line is content and
        // stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    if (!out.ends_with('\n')) out += '\n';
    return out;
}

std::vector<PatchFile> parse_patch_files(std::string_view text) {
    std::vector<PatchFile> files;
    std::optional<PatchFile> current;
    // True from a "diff --git" line until its "--- " line, which then belongs to the open section
    // instead of starting another.
    bool header = false;
    std::uint32_t old_left = 0;
    std::uint32_t new_left = 0;
    auto finish = [&] {
        if (current) files.push_back(std::move(*current));
        current.reset();
    };
    each_patch_line(text, [&](std::string_view line) {
        if (old_left > 0 || new_left > 0) {
            // Taken as an empty context line that lost its leading blank, so it uses up one line
            // on both sides.
            if (line.empty()) {
                patch_count_down(old_left);
                patch_count_down(new_left);
            } else if (line[0] == '\\') {
                // "\ No newline at end of file" belongs to the line before it.
            } else if (line[0] == '+') {
                ++current->added;
                patch_count_down(new_left);
            } else if (line[0] == '-') {
                ++current->removed;
                patch_count_down(old_left);
            } else {
                patch_count_down(old_left);
                patch_count_down(new_left);
            }
            return;
        }
        if (line.starts_with("diff --git ")) {
            finish();
            current.emplace();
            current->path = diff_git_header_path(line.substr(11));
            header = true;
            return;
        }
        if (line.starts_with("--- ")) {
            if (!header) {
                // Plain `diff -u` output: every "---" opens a section.
                finish();
                current.emplace();
            }
            // The old name serves until a "+++ " line replaces it; for a deleted file that line is
            // /dev/null, and the old name remains as the path.
            auto path = patch_header_path(line.substr(4));
            if (!path)
                current->kind = FileStatusKind::added;
            else if (current->path.empty())
                current->path = *path;
            header = false;
            return;
        }
        if (!current) return;
        if (line.starts_with("@@ ")) {
            auto words = patch_header_words(line.substr(3));
            // A word that is missing or lacks its sign gives 0; with both counts at 0 the next
            // line is read as a header.
            old_left = !words.empty() && words[0].starts_with('-') ? hunk_range_count(words[0]) : 0;
            new_left = words.size() > 1 && words[1].starts_with('+') ? hunk_range_count(words[1]) : 0;
        } else if (line.starts_with("+++ ")) {
            if (auto path = patch_header_path(line.substr(4)))
                current->path = *path;
            else
                current->kind = FileStatusKind::deleted;
        } else if (line.starts_with("new file mode")) {
            current->kind = FileStatusKind::added;
        } else if (line.starts_with("deleted file mode")) {
            current->kind = FileStatusKind::deleted;
        } else if (line.starts_with("rename from ")) {
            // Rename lines carry the name without "a/" or "b/", so it is only unquoted;
            // patch_header_path would cut a real directory called "a".
            current->old_path = unquote_git_path(line.substr(12));
            current->kind = FileStatusKind::renamed;
        } else if (line.starts_with("rename to ")) {
            current->path = unquote_git_path(line.substr(10));
        } else if (line.starts_with("GIT binary patch") || line.starts_with("Binary files ")) {
            current->binary = true;
        }
    });
    finish();
    std::erase_if(files, [](const PatchFile& file) { return file.path.empty(); });
    return files;
}

std::vector<std::string> patch_touched_paths(std::string_view text) {
    // The summary keeps exactly one path per section by the same rules, so its paths are the answer.
    std::vector<std::string> paths;
    for (auto& file : parse_patch_files(text)) paths.push_back(std::move(file.path));
    return paths;
}

std::optional<std::string> patch_header_path(std::string_view rest) {
    if (rest.starts_with('"')) {
        // Git ends a name with a blank in it with a tab, after the closing quote as well.
        for (std::size_t i = 1; i < rest.size(); ++i) {
            // Steps over the escaped character, so a \" within the name does not pass for the
            // closing quote.
            if (rest[i] == '\\') {
                ++i;
            } else if (rest[i] == '"') {
                rest = rest.substr(0, i + 1);
                break;
            }
        }
    } else {
        rest = rest.substr(0, rest.find('\t'));
    }
    if (rest == "/dev/null") return std::nullopt;
    std::string path = unquote_git_path(rest);
    if (path.starts_with("a/") || path.starts_with("b/")) path.erase(0, 2);
    return path;
}

std::string unquote_git_path(std::string_view text) {
    // The length test keeps a lone quote character, which both starts and ends the text, from
    // being read as a quoted empty name.
    if (text.size() < 2 || !text.starts_with('"') || !text.ends_with('"')) return std::string(text);
    std::string_view inner = text.substr(1, text.size() - 2);
    std::string bytes;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (i + 1 >= inner.size()) break;  // a lone backslash before the closing quote
        char next = inner[++i];
        switch (next) {
            case 'a':
                bytes += '\a';
                continue;
            case 'b':
                bytes += '\b';
                continue;
            case 'f':
                bytes += '\f';
                continue;
            case 'n':
                bytes += '\n';
                continue;
            case 'r':
                bytes += '\r';
                continue;
            case 't':
                bytes += '\t';
                continue;
            case 'v':
                bytes += '\v';
                continue;
            default:
                break;
        }
        // Up to three octal digits form one byte: \303 is 3*64 + 0*8 + 3 = 195 and \244 is 164,
        // together the UTF-8 form of "ä". The remainder by 256 brings \777 (511) down to 255.
        if (patch_is_octal(next)) {
            unsigned value = static_cast<unsigned>(next - '0');
            for (int digits = 1; digits < 3 && i + 1 < inner.size() && patch_is_octal(inner[i + 1]); ++digits)
                value = value * 8 + static_cast<unsigned>(inner[++i] - '0');
            bytes += static_cast<char>(value % 256);
            continue;
        }
        bytes += next;
    }
    // Done once the whole name is gathered, because the bytes of one character can come from
    // separate escapes.
    return app::to_valid_utf8(bytes);
}

std::uint32_t hunk_range_count(std::string_view word) {
    if (!word.empty()) word.remove_prefix(1);
    auto comma = word.find(',');
    if (comma == std::string_view::npos) return 1;
    std::string_view number = word.substr(comma + 1);
    if (number.starts_with('+')) number.remove_prefix(1);
    if (number.empty()) return 0;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Trailing junk and a number past 32 bits both give 0, as in "-1,5x" and "-1,4294967296".
    if (ec != std::errc() || end != number.data() + number.size()) return 0;
    return value;
}

}  // namespace tarnwick::vcs
