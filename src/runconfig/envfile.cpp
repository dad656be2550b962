/*
 * Reads env files in order and gathers their variables into one map. Each text is checked, then
 * parsed through a single line cursor that the loop over assignments shares with the reader of
 * quoted values, so a value spanning lines also moves the loop past them. References are expanded
 * as soon as an assignment is read, which is why they see only what came before it. The parsing
 * works on views into the caller's text, which must outlive the parse; the names and values
 * returned are copies.
 */
#include "runconfig/envfile.h"

#include <iterator>

#include "core/store.h"
#include "core/utf8.h"
#include "runconfig/launch.h"

namespace tarnwick::runconfig {
namespace {

// The lines of a text, each without its line end, taken one at a time (a quoted value may take more).
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next() {
        // Text ending in a line feed yields one last empty line, and empty text yields a single
        // empty line before the end.
        if (done_) return std::nullopt;
        const auto end = rest_.find('\n');
        std::string_view line = rest_.substr(0, end);
        if (end == std::string_view::npos) {
            done_ = true;
        } else {
            rest_.remove_prefix(end + 1);
        }
        // A carriage return counts as part of the line end only when a line feed followed it; on
        // an unterminated last line it stays.
        if (line.ends_with('\r') && !done_) line.remove_suffix(1);
        return line;
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

std::string_view trim_start(std::string_view text) {
    // The subtraction needs the trimmed view to point into `text`. An all-space input takes the
    // other branch, so the pointer of an empty result is never used.
    const auto trimmed = app::trim_unicode_space(text);
    return text.substr(trimmed.empty() ? text.size()
                                       : static_cast<std::size_t>(trimmed.data() - text.data()));
}

std::string_view trim_end(std::string_view text) {
    const auto trimmed = app::trim_unicode_space(text);
    return text.substr(
        0, trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// The text up to the closing quote, taking further lines until one closes it; none when none does.
std::optional<std::string> read_quoted_value(std::string_view rest, char quote, Lines& lines) {
    std::string buffer(rest);
    bool escaped = false;
    // Both `i` and `escaped` outlive a line: scanning resumes at the line feed just appended, and
    // a backslash ending a line escapes that line feed.
    for (std::size_t i = 0;;) {
        for (; i < buffer.size(); ++i) {
            const char c = buffer[i];
            if (escaped) {
                escaped = false;
            } else if (quote == '"' && c == '\\') {
                escaped = true;
            } else if (c == quote) {
                // Whatever follows the closing quote on its line is dropped.
                buffer.resize(i);
                return buffer;
            }
        }
        auto line = lines.next();
        if (!line) return std::nullopt;
        buffer += '\n';
        buffer += *line;
    }
}

std::string unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // Any other escaped character stands for itself, so `\"` gives `"` and `\\` gives one
        // backslash.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return out;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<std::string> find_pair(const EnvPairs& pairs, std::string_view name) {
    // The parser keeps each name once, so the first match is the only one.
    for (const auto& [key, value] : pairs)
        if (key == name) return value;
    return std::nullopt;
}

}  // namespace

// One pass from left to right: a substituted value is not scanned again, so a `$` inside it stays
// literal.
std::string expand_env_references(std::string_view value, const EnvPairs& pairs, const EnvLookup& lookup) {
    std::string out;
    const auto value_of = [&](std::string_view name) {
        if (auto found = find_pair(pairs, name)) return *found;
        if (lookup)
            if (auto found = lookup(name)) return *found;
        return std::string();
    };
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] != '$' || i + 1 == value.size()) {
            out += value[i++];
            continue;
        }
        if (value[i + 1] == '{') {
            // In `a${X}b`, `i` is 1 and `close` is 4, so the name is the one character at 3 and
            // scanning resumes at 5. Without a closing brace the `$` is copied as it stands.
            const auto close = value.find('}', i + 2);
            if (close != std::string_view::npos) {
                out += value_of(value.substr(i + 2, close - i - 2));
                i = close + 1;
                continue;
            }
        } else if (is_name_char(value[i + 1])) {
            // The name runs as far as name characters do: `$HOME/bin` looks up `HOME` and goes on
            // at the slash. A leading digit is accepted too.
            std::size_t end = i + 1;
            while (end < value.size() && is_name_char(value[end])) ++end;
            out += value_of(value.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        out += value[i++];
    }
    return out;
}

EnvPairs parse_env_text(std::string_view text, const EnvLookup& lookup) {
    EnvPairs pairs;
    Lines lines(text);
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (auto next = lines.next()) {
        std::string_view line = *next;
        while (line.starts_with(bom)) line.remove_prefix(bom.size());
        line = app::trim_unicode_space(line);
        if (line.empty() || line.starts_with('#')) continue;
        // The space is part of the prefix, so `export=1` still sets a variable called `export`.
        if (line.starts_with("export ")) line = trim_start(line.substr(7));
        // Only the first `=` splits, so a value may itself contain `=`.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = app::trim_unicode_space(line.substr(0, eq));
        if (name.empty() || has_white_space(name)) continue;
        const std::string_view raw = trim_start(line.substr(eq + 1));
        std::string value;
        if (raw.starts_with('"')) {
            auto quoted = read_quoted_value(raw.substr(1), '"', lines);
            value = expand_env_references(unescape(quoted ? *quoted : raw), pairs, lookup);
        } else if (raw.starts_with('\'')) {
            auto quoted = read_quoted_value(raw.substr(1), '\'', lines);
            // Single-quoted text is taken literally, with neither escapes nor references resolved.
            value = quoted ? std::move(*quoted) : std::string(raw);
        } else {
            // The comment mark needs a space before it: `v1 # note` gives `v1`, while `a#b` is
            // kept whole.
            std::string_view plain = raw.substr(0, raw.find(" #"));
            value = expand_env_references(trim_end(plain), pairs, lookup);
        }
        // The old pair goes only after the new value is expanded, so `P=a` followed by `P=$P:b`
        // gives `a:b`. Appending moves the name to the end of the order.
        std::erase_if(pairs, [&](const auto& pair) { return pair.first == name; });
        pairs.emplace_back(std::string(name), std::move(value));
    }
    return pairs;
}

Result<EnvMap> load_env_files(const std::vector<fs::path>& paths, const EnvMap& base) {
    EnvMap gathered;
    // Captured by reference, so the lookup sees `gathered` grow from file to file, and an earlier
    // file's value hides the one in `base`.
    const EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
        if (auto it = gathered.find(std::string(name)); it != gathered.end()) return it->second;
        if (auto it = base.find(std::string(name)); it != base.end()) return it->second;
        return std::nullopt;
    };
    for (const auto& path : paths) {
        const auto fail = [&](const std::string& cause) {
            return std::unexpected(errors::record_unreadable(path.string() + ": " + cause));
        };
        std::error_code ec;
        if (fs::is_directory(path, ec)) return fail("it is a folder");
        // The file a configuration names may come with the repository: no FIFO holds the run.
        auto read = app::read_plain_file(path, env_file_limit);
        if (!read) return fail(app::file_fault_cause(read.error(), path));
        // A successful read with no content object means the file is absent. A file named here has
        // to exist, so that becomes a failure, and the variables gathered so far are discarded
        // with it.
        if (!*read) return fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
        const std::string& text = **read;
        if (!app::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
        // Each file sees the earlier files only: its pairs go in after it is read.
        for (auto& [name, value] : parse_env_text(text, lookup)) gathered[name] = std::move(value);
    }
    return gathered;
}

}  // namespace tarnwick::runconfig
