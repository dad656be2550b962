/*
 * Prepares build messages for the front end. publish_build_messages resolves each file path,
 * converts the column, drops repeats, counts errors and warnings and sends the rest through the
 * context's sink. The cached source lines, the seen keys and the counters live in RootBuildContext
 * and carry over from call to call; nothing here takes a lock.
 */
#include "buildproject/publish.h"

#include <limits>
#include <system_error>

#include "core/store.h"
#include "core/utf8.h"

namespace tarnwick::buildproject {

namespace {

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    while (!text.empty()) {
        auto unit = app::decode_utf8(text);
        units += unit.code_point > 0xFFFF ? 2 : 1;
        text.remove_prefix(unit.length);
    }
    return units;
}

std::uint32_t clamp32(std::uint64_t value) {
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

// Whether `path` begins with `prefix` component by component; the remainder when it does.
std::optional<fs::path> remainder_under(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
        if (q->empty()) continue;
        // Whole names are compared, so /w/app2 is not under /w/app. Equal paths give an empty
        // remainder, not none.
        if (p == path.end() || *p != *q) return std::nullopt;
    }
    fs::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    return rest;
}

// A failed read is cached as none and not tried again. The returned reference survives later
// inserts, since std::map does not move its entries.
const std::optional<std::vector<std::string>>& file_lines(RootBuildContext& context, const fs::path& file) {
    auto it = context.lines_cache.find(file);
    if (it != context.lines_cache.end()) return it->second;
    std::optional<std::vector<std::string>> lines;
    if (auto bytes = app::read_file_bytes(file)) {
        std::string text = app::to_valid_utf8(*bytes);
        lines.emplace();
        std::size_t start = 0;
        while (true) {
            auto end = text.find('\n', start);
            // Line n of the file lands at index n - 1. "a\nb\n" gives "a", "b" and a last empty
            // entry; a carriage return stays on its line.
            lines->push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return context.lines_cache.emplace(file, std::move(lines)).first->second;
}

}  // namespace

// root_text is made from root, so root must stay declared before it: members are initialised in
// declaration order.
RootBuildContext::RootBuildContext(fs::path root_folder, EventSink event_sink)
    : root(std::move(root_folder)),
      root_text(app::to_valid_utf8(root.native())),
      sink(std::move(event_sink)) {
    std::error_code ec;
    auto canonical = fs::canonical(root, ec);
    if (!ec && canonical != root) canonical_root = canonical;
}

fs::path normalize_lexically(const fs::path& path) {
    fs::path out = path.root_path();
    std::vector<fs::path> parts;
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        // A kept ".." is not removed by the next one, so "../../x" stays whole, while "src/../gen"
        // becomes "gen". Symbolic links are not looked at.
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (const auto& part : parts) out /= part;
    return out;
}

std::uint32_t utf16_column(std::string_view line, std::uint32_t c, ColumnUnit unit) {
    switch (unit) {
        case ColumnUnit::utf16:
            return c;
        case ColumnUnit::characters: {
            std::uint64_t units = 0, taken = 0;
            std::string_view rest = line;
            while (taken < c && !rest.empty()) {
                auto u = app::decode_utf8(rest);
                units += u.code_point > 0xFFFF ? 2 : 1;
                rest.remove_prefix(u.length);
                ++taken;
            }
            // Columns past the end count one unit each: "ab" with c 5 gives 2 + 3 = 5.
            return clamp32(units + (c - taken));
        }
        case ColumnUnit::bytes: {
            if (c > line.size()) return clamp32(utf16_length(line) + (c - line.size()));
            // Back to the start of the character the byte falls in.
            std::size_t at = 0;
            while (at < line.size()) {
                auto length = app::decode_utf8(line.substr(at)).length;
                // With a two-byte character at the start, c 1 falls inside it and gives 0; c 2 is
                // the next character and gives 1.
                if (at + length > c) break;
                at += length;
            }
            return clamp32(utf16_length(line.substr(0, at)));
        }
    }
    return c;
}

void publish_build_messages(RootBuildContext& context, std::vector<RawBuildMessage> messages,
                            const fs::path& working_folder) {
    for (auto& raw : messages) {
        std::optional<std::string> file;
        std::optional<std::uint32_t> line, column;
        if (raw.file) {
            fs::path given(*raw.file);
            fs::path path;
            std::error_code ec;
            // A relative name is taken under the message's base folder only if it exists there;
            // the working folder is used without a check.
            if (given.is_absolute())
                path = given;
            else if (raw.base && fs::exists(fs::path(*raw.base) / given, ec))
                path = fs::path(*raw.base) / given;
            else
                path = working_folder / given;
            path = normalize_lexically(path);
            // The path must be normalised before this, as the match goes component by component.
            // An empty remainder means the root itself.
            if (context.canonical_root)
                if (auto rest = remainder_under(path, *context.canonical_root))
                    path = rest->empty() ? context.root : context.root / *rest;
            file = app::to_valid_utf8(path.native());
            line = raw.line;
            if (raw.line && raw.column) {
                // Reported positions are treated as 1-based and a 0 as 1: column 5 becomes c 4 and
                // ends as 5 if nothing is converted.
                std::uint32_t c = *raw.column == 0 ? 0 : *raw.column - 1;
                std::uint32_t i = *raw.line == 0 ? 0 : *raw.line - 1;
                if (raw.unit != ColumnUnit::utf16) {
                    const auto& lines = file_lines(context, path);
                    if (lines && i < lines->size()) c = utf16_column((*lines)[i], c, raw.unit);
                }
                column = c == std::numeric_limits<std::uint32_t>::max() ? c : c + 1;
            }
        }
        // The key holds the converted position but no severity, so the same text at the same place
        // counts once, as whatever came first. It must be built before text and file are moved
        // below.
        if (!context.seen.insert(MessageKey{file, line, column, raw.text}).second) continue;
        if (raw.severity == Severity::error)
            ++context.errors;
        else if (raw.severity == Severity::warning)
            ++context.warnings;
        context.send(progress::Message{BuildMessage{.root = context.root_text,
                                                    .severity = raw.severity,
                                                    .text = std::move(raw.text),
                                                    .file = std::move(file),
                                                    .line = line,
                                                    .column = column}});
    }
}

}  // namespace tarnwick::buildproject
