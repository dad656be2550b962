/*
 * Finds the .editorconfig properties that apply to a file. resolve_editorconfig walks from the
 * file's folder upwards, gets each folder's parsed file through the cache, then merges the
 * matching sections from the farthest folder to the nearest and turns the merged map into typed
 * properties. Parsing compiles each section name into an RE2 expression in three steps: numeric
 * ranges are expanded, the name is anchored, and the glob is translated. A section whose name does
 * not compile keeps its place but matches nothing. The cache's mutex guards its entries and read
 * counter, and is released while a file is read and parsed.
 */
#include "filedefaults/editorconfig.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cstdlib>

#include <re2/re2.h>

#include "core/store.h"
#include "core/utf8.h"
#include "filedefaults/file_defaults.h"

namespace tarnwick::editor::filedefaults {
namespace {

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The length of the Unicode white space that starts (at_end false) or ends `text` at this point, or
// 0: ASCII tab to carriage return and space, and the other spaces and line separators of Unicode.
// The byte-order mark is not white space.
std::size_t space_at(std::string_view text, bool at_end) {
    if (text.empty()) return 0;
    const unsigned char one = static_cast<unsigned char>(at_end ? text.back() : text.front());
    if (one == ' ' || (one >= '\t' && one <= '\r')) return 1;
    // Compared as whole byte sequences, so trim removes entire characters and not single bytes of
    // them.
    static constexpr std::array<std::string_view, 18> kWide{
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F"};
    auto has = [&](std::string_view space) {
        return at_end ? text.ends_with(space) : text.starts_with(space);
    };
    for (auto space : kWide)
        if (has(space)) return space.size();
    if (has("\xE3\x80\x80")) return 3;
    return 0;
}

// Text that is all white space is emptied by the first loop; space_at then answers 0 and both
// loops end.
std::string_view trim(std::string_view text) {
    while (auto n = space_at(text, false)) text.remove_prefix(n);
    while (auto n = space_at(text, true)) text.remove_suffix(n);
    return text;
}

// An optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> whole_integer(std::string_view text) {
    // from_chars takes a "-" but no "+", so the plus is removed by hand; "+-5" is refused here, as
    // from_chars would otherwise read it as -5.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "5a"; a number too large for the type comes back
    // as an error code.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An optional "+", then digits only, within 32 bits.
std::optional<std::uint32_t> unsigned_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // The first character has to be a digit once a plus is gone, which refuses "-8" and "++8".
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Adds one byte so that RE2 reads it literally: "." becomes "\.". Letters and digits stay bare
// because a backslash would give some of them a meaning, as in "\d", and bytes from 0x80 up stay
// bare to keep UTF-8 sequences whole.
void append_literal(std::string& out, char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u == 0) {
        out += "\\x00";
        return;
    }
    const bool plain =
        u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) out += '\\';
    out += c;
}

// [...] and [!...] from p[i] == '['; a class without its closing "]" does not compile.
bool translate_class(std::string_view p, std::size_t& i, std::string& out) {
    // Works on its own index and moves `i` past the "]" only on success.
    std::size_t j = i + 1;
    bool negate = false;
    if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        negate = true;
        ++j;
    }
    std::string body;
    bool first = true;
    for (;;) {
        if (j >= p.size()) return false;
        char c = p[j];
        // A "]" in first place is a member, not the end: "[]a]" becomes "[\]a]" and matches "]" or
        // "a".
        if (c == ']' && !first) break;
        // A "-" that comes first or last is literal, so "[a-]" matches "a" or "-", while "[a-c]"
        // keeps its range.
        const bool last_before_close = j + 1 < p.size() && p[j + 1] == ']';
        if (c == '-' && !first && !last_before_close) {
            body += '-';  // a range between the characters on either side
        } else {
            // A backslash makes the next character a plain member, so "[\]]" matches "]".
            if (c == '\\' && j + 1 < p.size()) c = p[++j];
            if (c == ']' || c == '\\' || c == '^' || c == '-' || c == '[') body += '\\';
            body += c;
        }
        first = false;
        ++j;
    }
    // A negated class also excludes "/", so "[!a]" cannot match the separator between two folders.
    out += negate ? "[^" + body + "/]" : "[" + body + "]";
    i = j + 1;
    return true;
}

// The pattern from p[i] to its end, or inside braces to the "," or "}" that ends this alternative.
bool translate(std::string_view p, std::size_t& i, int depth, std::string& out) {
    while (i < p.size()) {
        const char c = p[i];
        // Leaves `i` on the "," or "}" for the caller to consume. At depth 0 both characters are
        // literals.
        if (depth > 0 && (c == ',' || c == '}')) return true;
        if (c == '\\') {
            // A backslash at the very end of the pattern has nothing to escape and stands for
            // itself.
            append_literal(out, i + 1 < p.size() ? p[i + 1] : '\\');
            i += i + 1 < p.size() ? 2 : 1;
        } else if (c == '*' && i + 1 < p.size() && p[i + 1] == '*') {
            const bool whole_part = i == 0 || p[i - 1] == '/';
            const std::size_t after = i + 2;
            if (whole_part && after < p.size() && p[after] == '/') {
                out += "(?:.*/)?";  // no folder or any number of them
                i = after + 1;
            } else {
                out += ".*";
                i = after;
            }
        } else if (c == '*') {
            // One star stays within a folder: "*.c" matches "a.c" but not "src/a.c" until the name
            // is anchored.
            out += "[^/]*";
            ++i;
        } else if (c == '?') {
            out += "[^/]";
            ++i;
        } else if (c == '[') {
            if (!translate_class(p, i, out)) return false;
        } else if (c == '{') {
            // Each alternative is translated by a recursive call, so braces can nest: "*.{js,ts}"
            // becomes "[^/]*\.(?:js|ts)". Empty alternatives are dropped.
            ++i;
            std::vector<std::string> alternatives;
            for (;;) {
                std::string alternative;
                if (!translate(p, i, depth + 1, alternative)) return false;
                if (i >= p.size()) return false;  // no closing "}"
                if (!alternative.empty()) alternatives.push_back(std::move(alternative));
                // Steps over the separator in either case; a "," goes round for the next
                // alternative.
                if (p[i++] == '}') break;
            }
            out += "(?:";
            for (std::size_t k = 0; k < alternatives.size(); ++k) out += (k ? "|" : "") + alternatives[k];
            out += ")";
        } else {
            append_literal(out, c);
            ++i;
        }
    }
    // Running out of pattern is success only outside braces; inside them the "}" is missing and
    // the whole pattern is refused.
    return depth == 0;
}

// A linked .editorconfig of a file inside the roots counts only when it leads inside a root or home.
bool link_allowed(const fs::path& candidate, const EditorConfigScope& scope) {
    // realpath follows every link and fails when the target does not exist, so a dangling link is
    // not allowed. It allocates the result, which is freed once copied into `target`.
    char* real = ::realpath(candidate.c_str(), nullptr);
    if (real == nullptr) return false;
    const fs::path target(real);
    std::free(real);
    std::error_code ec;
    for (const auto& root : scope.roots) {
        // The roots are resolved too, so that both sides of the comparison are free of links. A
        // root that cannot be resolved is skipped, and the next call resets `ec`.
        auto canonical = fs::weakly_canonical(root, ec);
        if (!ec && lexically_within(target, canonical)) return true;
    }
    if (scope.home) {
        auto canonical = fs::weakly_canonical(*scope.home, ec);
        if (!ec && lexically_within(target, canonical)) return true;
    }
    return false;
}

// Device and inode tell apart a file put in place of another, even with equal size and time; size
// and time tell an edit in place.
FileStamp stamp_of(const struct stat& st) {
    return {.device = st.st_dev, .inode = st.st_ino, .size = st.st_size, .modified = st.st_mtim};
}

// The file's text; none when it cannot be read as UTF-8 text within the limit. Read without blocking
// and only as a regular file: what was one at the look may be a FIFO by now.
std::optional<std::string> read_candidate(const fs::path& path) {
    auto text = app::read_plain_file(path, EditorConfigCache::kMaxFileBytes);
    if (!text || !*text || !app::is_valid_utf8(**text)) return std::nullopt;
    return std::move(**text);
}

}  // namespace

// Every key is written, with null for a property that is not set.
nlohmann::ordered_json to_json(const EditorConfigProperties& p) {
    auto optional = [](const auto& value) { return value ? nlohmann::ordered_json(*value) : nullptr; };
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["indentStyle"] = p.indent_style
                             ? nlohmann::ordered_json(*p.indent_style == IndentStyle::tab ? "tab" : "space")
                             : nullptr;
    out["indentSize"] = optional(p.indent_size);
    out["tabWidth"] = optional(p.tab_width);
    // Indexed by the value of EndOfLine, so the order here has to follow that enum.
    static constexpr std::array<std::string_view, 3> kEndings{"lf", "crlf", "cr"};
    out["endOfLine"] =
        p.end_of_line ? nlohmann::ordered_json(kEndings[static_cast<std::size_t>(*p.end_of_line)]) : nullptr;
    out["charset"] = optional(p.charset);
    out["trimTrailingWhitespace"] = optional(p.trim_trailing_whitespace);
    out["insertFinalNewline"] = optional(p.insert_final_newline);
    out["maxLineLength"] = optional(p.max_line_length);
    return out;
}

// Rewrites "{1..3}" as "{1,2,3}", and "{3..1}" the same way, since translate knows only lists.
// Other braces are copied as they are. None when the result exceeds the pattern limit.
std::optional<std::string> expand_numeric_ranges(std::string_view name) {
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        // Checked on each turn so that a name with many ranges stops growing soon after it passes
        // the limit.
        if (out.size() > SectionGlob::kMaxPatternBytes) return std::nullopt;
        if (name[i] != '{') {
            out += name[i++];
            continue;
        }
        const auto close = name.find('}', i + 1);
        // Without a "}" the rest is copied unchanged, and translate refuses the unclosed brace
        // later.
        if (close == std::string_view::npos) {
            out += name.substr(i);
            break;
        }
        const auto inner = name.substr(i + 1, close - i - 1);
        const auto dots = inner.find("..");
        std::optional<std::int64_t> from, to;
        if (dots != std::string_view::npos && dots > 0) {
            from = whole_integer(inner.substr(0, dots));
            to = whole_integer(inner.substr(dots + 2));
        }
        // The difference of two 64-bit numbers may not fit in 64 bits, so it is taken in 128.
        const auto apart = from && to ? static_cast<__int128>(*from) - *to : 0;
        // Ends 1000 apart still expand, to 1001 numbers; from 1001 apart the braces keep their
        // text.
        if (from && to && apart <= 1000 && apart >= -1000) {
            const auto low = std::min(*from, *to), high = std::max(*from, *to);
            out += '{';
            for (auto n = low; n <= high; ++n) {
                if (n != low) out += ',';
                out += std::to_string(n);
            }
            out += '}';
        } else {
            out += '{';
            out += inner;
            out += '}';
        }
        i = close + 1;
    }
    // The check in the loop comes before each piece is added, so the last piece is measured here.
    if (out.size() > SectionGlob::kMaxPatternBytes) return std::nullopt;
    return out;
}

std::string anchored_section_name(std::string_view name) {
    if (name.find('/') == std::string_view::npos) return "**/" + std::string(name);
    if (name.starts_with('/')) name.remove_prefix(1);
    return std::string(name);
}

std::optional<SectionGlob> SectionGlob::compile(std::string_view section_name) {
    const auto expanded = expand_numeric_ranges(section_name);
    if (!expanded) return std::nullopt;
    return compile_anchored(anchored_section_name(*expanded));
}

// Takes a pattern already expanded and anchored, as parse_editorconfig needs the final text to
// count its size before compiling.
std::optional<SectionGlob> SectionGlob::compile_anchored(std::string_view pattern) {
    if (pattern.size() > kMaxPatternBytes) return std::nullopt;
    std::string regex;
    std::size_t i = 0;
    if (!translate(pattern, i, 0, regex)) return std::nullopt;
    RE2::Options options;
    // Lets "." match a line feed as well, so that "**" covers file names that contain one.
    options.set_dot_nl(true);
    // Patterns come from users' files; a bad one is answered with none instead of a line in RE2's
    // log.
    options.set_log_errors(false);
    // Caps the memory RE2 may use for one pattern at 8 MiB; an expression too large for it fails
    // the ok() check below.
    options.set_max_mem(8 << 20);
    // RE2 objects cannot be copied, so copies of a SectionGlob share this one.
    auto compiled = std::make_shared<const re2::RE2>(regex, options);
    if (!compiled->ok()) return std::nullopt;
    SectionGlob glob;
    glob.regex_ = std::move(compiled);
    return glob;
}

// FullMatch needs the whole path to match, which is why translate writes no anchors.
bool SectionGlob::matches(std::string_view relative) const { return RE2::FullMatch(relative, *regex_); }

ParsedEditorConfig parse_editorconfig(std::string_view text) {
    ParsedEditorConfig parsed;
    EditorConfigSection* section = nullptr;
    // Limits the pattern bytes of all sections together, on top of the limit for each pattern.
    std::size_t budget = SectionGlob::kMaxFilePatternBytes;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        auto line = text.substr(start, last ? std::string_view::npos : end - start);
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        // Past the end after the last line, which ends the loop; text without a final line feed
        // still has its last line read.
        start = last ? text.size() + 1 : end + 1;
        line = trim(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            // Added before its name is known to compile, so that the properties of an unusable
            // section stay with it and do not fall to the section before.
            auto& added = parsed.sections.emplace_back();
            auto expanded =
                budget > 0 ? expand_numeric_ranges(trim(line.substr(1, line.size() - 2))) : std::nullopt;
            const auto pattern = expanded ? anchored_section_name(*expanded) : std::string();
            if (expanded && pattern.size() <= budget) {
                budget -= pattern.size();
                added.glob = SectionGlob::compile_anchored(pattern);
            } else if (expanded) {
                budget = 0;  // the rest of the file's sections compile no more
            }
            section = &added;
            continue;
        }
        // The first ":" or "=" splits the line, so "a = b:c" gives the key "a" and the value
        // "b:c".
        const auto split = line.find_first_of(":=");
        if (split == std::string_view::npos) continue;
        // Keys are lowered here because lookups use lower case; values keep their case until
        // editorconfig_value lowers them.
        auto key = ascii_lower(trim(line.substr(0, split)));
        auto value = std::string(trim(line.substr(split + 1)));
        if (section)
            section->properties.emplace_back(std::move(key), std::move(value));
        else if (key == "root")
            parsed.root = ascii_lower(value) == "true";
    }
    return parsed;
}

std::optional<std::string> editorconfig_value(const PropertyMap& map, std::string_view key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    auto value = ascii_lower(it->second);
    // "unset" reads like a missing key, but it has already replaced the value of a farther file in
    // the map, which is how a nearer file cancels a setting.
    if (value == "unset") return std::nullopt;
    return value;
}

std::optional<std::uint32_t> editorconfig_number(const PropertyMap& map, std::string_view key) {
    auto value = editorconfig_value(map, key);
    if (!value) return std::nullopt;
    auto number = unsigned_number(*value);
    // Indent and tab widths run from 1 to 256; anything else counts as not given.
    if (!number || *number < 1 || *number > 256) return std::nullopt;
    return number;
}

std::optional<EditorConfigProperties> read_properties(const PropertyMap& map) {
    EditorConfigProperties p;
    auto style = editorconfig_value(map, "indent_style");
    if (style == "space") p.indent_style = IndentStyle::space;
    if (style == "tab") p.indent_style = IndentStyle::tab;
    const auto raw_tab = editorconfig_number(map, "tab_width");
    const auto indent = editorconfig_value(map, "indent_size");
    // "indent_size = tab" means the width given by tab_width, or none when that is missing.
    const auto raw_indent = indent == "tab" ? raw_tab : editorconfig_number(map, "indent_size");
    // tab_width falls back to a numeric indent_size, and indent_size to tab_width when the style
    // is tab. So "indent_size = 4" alone gives 4 for both, and "indent_style = tab" with
    // "tab_width = 8" gives 8 for both.
    p.tab_width = raw_tab ? raw_tab : (indent && *indent != "tab") ? raw_indent : std::nullopt;
    p.indent_size = raw_indent ? raw_indent : p.indent_style == IndentStyle::tab ? p.tab_width : std::nullopt;
    auto eol = editorconfig_value(map, "end_of_line");
    if (eol == "lf") p.end_of_line = EndOfLine::lf;
    if (eol == "crlf") p.end_of_line = EndOfLine::crlf;
    if (eol == "cr") p.end_of_line = EndOfLine::cr;
    auto charset = editorconfig_value(map, "charset");
    if (charset == "utf-8" || charset == "latin1" || charset == "utf-16le" || charset == "utf-16be" ||
        charset == "utf-8-bom")
        p.charset = charset;
    // Not held to the 256 limit of the widths; a word such as "off" is no number and gives none.
    if (auto length = editorconfig_value(map, "max_line_length"))
        p.max_line_length = unsigned_number(*length);
    auto flag = [&](std::string_view key) -> std::optional<bool> {
        auto value = editorconfig_value(map, key);
        if (value == "true") return true;
        if (value == "false") return false;
        return std::nullopt;
    };
    p.trim_trailing_whitespace = flag("trim_trailing_whitespace");
    p.insert_final_newline = flag("insert_final_newline");
    // A map with only unknown keys or unusable values answers none, not an empty set of
    // properties.
    if (p == EditorConfigProperties{}) return std::nullopt;
    return p;
}

std::shared_ptr<const ParsedEditorConfig> EditorConfigCache::lookup(const fs::path& candidate,
                                                                    const FileStamp* stamp) {
    const auto& key = candidate.native();
    {
        std::lock_guard guard(mutex_);
        auto it = entries_.find(key);
        // No stamp means the caller found no usable file: the entry drops what it held, and having
        // no stamp itself, it cannot match when a file appears.
        if (stamp == nullptr) {
            if (it == entries_.end())
                entries_.emplace(key, Entry{});
            else if (it->second.stamp)
                it->second = Entry{};
            return nullptr;
        }
        if (it != entries_.end() && it->second.stamp && *it->second.stamp == *stamp) return it->second.parsed;
    }
    // Read and parsed with the lock released: a slow disk holds up no other lookup.
    // Kept under the stamp seen before the read: a file changed since has another one by the next look.
    auto read = read_candidate(candidate);
    std::shared_ptr<const ParsedEditorConfig> parsed;
    if (read) parsed = std::make_shared<const ParsedEditorConfig>(parse_editorconfig(*read));
    std::lock_guard guard(mutex_);
    ++reads_;
    // A failed read is kept without a stamp, so the next lookup tries again even if the file has
    // not changed.
    entries_[key] = parsed ? Entry{*stamp, parsed} : Entry{};
    return parsed;
}

std::uint64_t EditorConfigCache::file_reads() const {
    std::lock_guard guard(mutex_);
    return reads_;
}

std::optional<EditorConfigProperties> resolve_editorconfig(EditorConfigCache& cache, const fs::path& given,
                                                           const EditorConfigScope& scope) {
    const fs::path file = given.is_absolute() ? given : fs::absolute(given);
    bool in_roots = false;
    for (const auto& root : scope.roots) in_roots = in_roots || lexically_within(file, root);

    std::vector<std::pair<fs::path, std::shared_ptr<const ParsedEditorConfig>>> found;
    for (fs::path folder = file.parent_path();;) {
        const fs::path candidate = folder / ".editorconfig";
        struct stat st {};
        bool present = ::lstat(candidate.c_str(), &st) == 0;
        // For a file outside the roots a link may lead anywhere. stat then replaces the link's own
        // data in `st`, so that the type check and the stamp below concern the target.
        if (present && S_ISLNK(st.st_mode))
            present = (!in_roots || link_allowed(candidate, scope)) && ::stat(candidate.c_str(), &st) == 0;
        present = present && S_ISREG(st.st_mode);
        const FileStamp stamp = present ? stamp_of(st) : FileStamp{};
        // Folders without a usable file are reported to the cache too, so that it forgets one that
        // was removed.
        if (auto parsed = cache.lookup(candidate, present ? &stamp : nullptr)) {
            found.emplace_back(folder, parsed);
            // A file marked as root still counts itself; only the folders above it are left out.
            if (parsed->root) break;
        }
        auto parent = folder.parent_path();
        // The parent of "/" is "/" itself, which ends the walk at the top.
        if (parent == folder || parent.empty()) break;
        folder = std::move(parent);
    }
    if (found.empty()) return std::nullopt;

    PropertyMap map;
    bool matched = false;
    const std::string& whole = file.native();
    // Farthest folder first, and later sections after earlier ones, so the last write wins. With
    // "[*]" setting indent_size 2 in /p and "[*.c]" setting 4 in /p/src, /p/src/a.c gets 4 and
    // /p/src/a.h gets 2.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const std::string& folder = it->first.native();
        std::string relative = whole.substr(std::min(whole.size(), folder.size()));
        // From folder "/p" the rest of "/p/src/a.c" is "/src/a.c" and loses its slash; from "/" it
        // is "p/src/a.c" and has none to lose.
        if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
        for (char& c : relative)
            if (c == '\\') c = '/';
        for (const auto& section : it->second->sections) {
            if (!section.glob || !section.glob->matches(relative)) continue;
            matched = true;
            for (const auto& [key, value] : section.properties) map.insert_or_assign(key, value);
        }
    }
    if (!matched) return std::nullopt;
    return read_properties(map);
}

}  // namespace tarnwick::editor::filedefaults
