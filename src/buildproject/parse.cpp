/*
 * Turns the output lines of several build tools into located messages, progress labels and text to
 * show. Escape sequences are stripped first; then a cargo line is read as JSON, complete in
 * itself, while the other formats match a line's text and hold the message found in `pending_`
 * until a later line ends it. Lines therefore have to arrive in order, and take_pending has to
 * follow the last one or the held message is lost. The location and number helpers are shared by
 * the formats and hand back slices of the line, which are copied when a message is built.
 */
#include "buildproject/parse.h"

#include <cctype>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/json_limits.h"
#include "core/percent.h"
#include "core/utf8.h"

namespace tarnwick::buildproject {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

// Also reports the byte length of the decoded character through `length`, so that trim_start can
// step over a space of several bytes without decoding it again.
bool is_space_at(std::string_view text, std::size_t& length) {
    auto unit = app::decode_utf8(text);
    length = unit.length;
    return unit.valid && app::is_unicode_whitespace(unit.code_point);
}

std::string_view trim_start(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && is_space_at(text, length)) text.remove_prefix(length);
    return text;
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Most lines begin and end with a visible ASCII character: nothing to decode then.
std::string_view trim(std::string_view text) {
    // A first or last byte of 0x80 or more may belong to a Unicode space, such as U+00A0 stored as
    // C2 A0, so those texts take the decoding path below.
    if (!text.empty() && static_cast<unsigned char>(text.front()) < 0x80 &&
        static_cast<unsigned char>(text.back()) < 0x80 && !ascii_space(text.front()) &&
        !ascii_space(text.back()))
        return text;
    return app::trim_unicode_space(text);
}

// Keeps the leading space, which the caret measurement in parse_output_line depends on. The end
// comes from the trimmed slice: for "  a " that slice starts at 2 and is 1 long, so the first 3
// bytes remain. This works because the slice points into `text`; an empty one is answered
// separately, without using its pointer.
std::string_view trim_end(std::string_view text) {
    auto both = trim(text);
    if (both.empty()) return {};
    return text.substr(0, static_cast<std::size_t>(both.data() - text.data()) + both.size());
}

// Counts decoded characters rather than bytes, since a caret's column is given in characters.
std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        text.remove_prefix(app::decode_utf8(text).length);
        ++count;
    }
    return count;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view skip_colons(std::string_view text) {
    while (!text.empty() && text.front() == ':') text.remove_prefix(1);
    return text;
}

std::string first_word(std::string_view text) {
    text = trim_start(text);
    std::size_t at = 0, length = 0;
    while (at < text.size() && !is_space_at(text.substr(at), length))
        at += app::decode_utf8(text.substr(at)).length;
    return std::string(text.substr(0, at));
}

RawBuildMessage new_message(std::string text, Severity severity, ColumnUnit unit = ColumnUnit::characters) {
    return RawBuildMessage{.text = std::move(text), .severity = severity, .unit = unit};
}

// The "e: " / "w: " prefix of a Kotlin compiler line.
std::optional<Severity> kotlin_prefix(std::string_view text) {
    if (starts_with(text, "e: ")) return Severity::error;
    if (starts_with(text, "w: ")) return Severity::warning;
    return std::nullopt;
}

// The unsigned and signed forms are read apart so that a large unsigned value is not seen as
// negative. 4294967295 is accepted; 4294967296, -1 and 3.0 give none.
std::optional<std::uint32_t> json_u32(const nlohmann::json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }
    auto v = value.get<std::int64_t>();
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// The pointer is borrowed from the parsed document and is valid as long as that lives. A key whose
// value is JSON null gives a non-null pointer, so callers still check the type.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A cargo line is at most one output line long; its nesting is kept shallow so nothing recurses deep.
constexpr app::JsonLimits kCargoLineLimits{.max_bytes = 1u << 20, .max_depth = 64};

}  // namespace

// Walks the text with one index and keeps the open brackets on its own stack instead of recursing.
// In {"a":[1]} the brace is pushed and the name read, the bracket is pushed, 1 completes a value,
// and the inner loop then pops both and finds the end. With a `max_depth` of 1, [[]] fails at its
// second bracket.
bool is_json_text(std::string_view t, std::size_t max_depth) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    std::vector<char> open;
    const auto digit = [&](std::size_t at) { return at < n && is_digit(t[at]); };
    const auto skip_space = [&] {
        while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    };
    // On success the index stands just past the closing quote. Raw control characters, unknown
    // escapes and invalid UTF-8 make the whole text fail.
    const auto string = [&] {
        if (i >= n || t[i] != '"') return false;
        ++i;
        while (i < n) {
            const auto c = static_cast<unsigned char>(t[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i >= n) return false;
                if (t[i] == 'u') {
                    // The index is on the 'u', so its fourth hex digit at i + 4 must still lie
                    // inside the text; the step of 5 then passes the 'u' and all four digits.
                    if (i + 4 >= n) return false;
                    for (std::size_t k = 1; k <= 4; ++k)
                        if (!std::isxdigit(static_cast<unsigned char>(t[i + k]))) return false;
                    i += 5;
                } else if (std::string_view("\"\\/bfnrt").find(t[i]) != std::string_view::npos) {
                    ++i;
                } else {
                    return false;
                }
            } else if (c >= 0x80) {
                auto unit = app::decode_utf8(t.substr(i));
                if (!unit.valid) return false;
                i += unit.length;
            } else {
                ++i;
            }
        }
        return false;
    };
    // Called on a '-' or a digit, so the first read is in range. A leading zero stands alone: for
    // 01 this accepts the 0, and the caller then rejects the 1 because a comma, a closing bracket
    // or the end is due there.
    const auto number = [&] {
        if (t[i] == '-') ++i;
        if (i < n && t[i] == '0')
            ++i;
        else if (digit(i))
            while (digit(i)) ++i;
        else
            return false;
        if (i < n && t[i] == '.') {
            // The index moves past the dot before the test, so "1." fails for want of a digit.
            if (!digit(++i)) return false;
            while (digit(i)) ++i;
        }
        if (i < n && (t[i] == 'e' || t[i] == 'E')) {
            ++i;
            if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
            if (!digit(i)) return false;
            while (digit(i)) ++i;
        }
        return true;
    };
    // A mismatch leaves the index where it was, which lets the caller try the next word at the
    // same place.
    const auto word = [&](std::string_view w) {
        if (t.substr(i, w.size()) != w) return false;
        i += w.size();
        return true;
    };
    const auto member_name = [&] {
        skip_space();
        if (!string()) return false;
        skip_space();
        if (i >= n || t[i] != ':') return false;
        ++i;
        return true;
    };
    while (true) {
        skip_space();
        if (i >= n) return false;
        const char c = t[i];
        bool complete = true;
        if (c == '{' || c == '[') {
            if (open.size() >= max_depth) return false;
            open.push_back(c);
            ++i;
            // Empty containers are settled here as finished values. A closing bracket after a
            // comma, as in [1,], reaches the value branch instead and fails.
            skip_space();
            if (i < n && t[i] == (c == '{' ? '}' : ']')) {
                ++i;
                open.pop_back();
            } else {
                // The first name and its colon are consumed together with the brace, so the outer
                // loop expects a value at each turn, in objects and arrays alike.
                if (c == '{' && !member_name()) return false;
                complete = false;
            }
        } else if (c == '"') {
            if (!string()) return false;
        } else if (c == '-' || is_digit(c)) {
            if (!number()) return false;
        } else if (!word("true") && !word("false") && !word("null")) {
            return false;
        }
        if (!complete) continue;
        // After a value: close what it ends, or go on after a comma.
        while (true) {
            skip_space();
            // With no bracket open the top-level value is finished, and anything but trailing
            // space makes the text invalid.
            if (open.empty()) return i == n;
            if (i >= n) return false;
            const char top = open.back();
            if (t[i] == ',') {
                ++i;
                if (top == '{' && !member_name()) return false;
                break;
            }
            if (t[i] != (top == '{' ? '}' : ']')) return false;
            ++i;
            open.pop_back();
        }
    }
}

RawBuildMessage with_location(RawBuildMessage message, std::string_view file, std::uint32_t line,
                              std::optional<std::uint32_t> column) {
    message.file = std::string(file);
    message.line = line;
    message.column = column;
    return message;
}

// Drops whole escape sequences: "\x1b[31mred\x1b[0m" becomes "red". A lone escape at the end is
// dropped, and a '[' sequence with no final letter or '~' takes the rest of the line with it.
std::string strip_ansi(std::string_view line) {
    if (line.find('\x1b') == std::string_view::npos) return std::string(line);
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\x1b') {
            out += line[i];
            continue;
        }
        if (i + 1 >= line.size()) break;
        if (line[i + 1] != '[') {
            // The escape takes the next character with it, whole.
            i += app::decode_utf8(line.substr(i + 1)).length;
            continue;
        }
        i += 2;
        // Stops on the sequence's final character; the outer loop's own increment then steps past
        // it.
        while (i < line.size()) {
            const char c = line[i];
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '~') break;
            ++i;
        }
    }
    return out;
}

std::string file_uri_to_path(std::string_view text, bool drive_letters) {
    if (text.size() <= 6 || !starts_with(text, "file://")) return std::string(text);
    std::string path = app::to_valid_utf8(app::percent_decode_lenient(text.substr(7)));
    if (drive_letters && path.size() >= 3 && path[0] == '/') {
        // The character after the slash may take several bytes, so its length decides where the
        // colon is looked for.
        std::size_t second = app::decode_utf8(std::string_view(path).substr(1)).length;
        if (1 + second < path.size() && path[1 + second] == ':') path.erase(0, 1);
    }
    return path;
}

// Accepts one leading '+' and leading zeros; an empty text, a lone '+', a '-' or any other
// character gives none.
std::optional<std::uint32_t> parse_u32_trimmed(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit keeps the 64-bit sum far from overflow: it is at most
        // 4294967295 before the next multiplication by ten.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<Location> parse_location(std::string_view line) {
    for (std::size_t p = line.find(':'); p != std::string_view::npos; p = line.find(':', p + 1)) {
        if (p == 0) continue;
        std::size_t q = p + 1;
        while (q < line.size() && is_digit(line[q])) ++q;
        if (q == p + 1) continue;
        if (q != line.size() && line[q] != ' ' && line[q] != ':') continue;
        auto number = parse_u32_trimmed(line.substr(p + 1, q - p - 1));
        if (!number) return std::nullopt;
        Location location{.path = line.substr(0, p), .line = *number, .rest = line.substr(q)};
        if (q < line.size() && line[q] == ':') {
            // The second colon is consumed only when digits follow it. "a.go:7: msg" keeps ": msg"
            // as its rest, and the Go format relies on that colon being there.
            std::size_t r = q + 1;
            while (r < line.size() && is_digit(line[r])) ++r;
            if (r > q + 1) {
                location.column = parse_u32_trimmed(line.substr(q + 1, r - q - 1));
                location.rest = line.substr(r);
            }
        }
        return location;
    }
    return std::nullopt;
}

// Guards against ordinary text that parse_location accepts: "12:30 done" yields the path "12",
// which has no dot. The dot has to be in the last segment, so "src.d/Makefile" is refused as well.
bool looks_like_file_path(std::string_view text) {
    if (text.empty() || text.find(' ') != std::string_view::npos) return false;
    auto slash = text.find_last_of("/\\");
    auto last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    return last.find('.') != std::string_view::npos;
}

std::optional<RawBuildMessage> parse_located_line(std::string_view line, Severity severity,
                                                  bool drive_letters) {
    if (auto open = line.find(": ("); open != std::string_view::npos) {
        auto close = line.find(')', open + 3);
        if (close == std::string_view::npos) return std::nullopt;
        auto inside = line.substr(open + 3, close - open - 3);
        auto comma = inside.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        auto number = parse_u32_trimmed(inside.substr(0, comma));
        if (!number) return std::nullopt;
        auto text = trim(skip_colons(line.substr(close + 1)));
        return with_location(new_message(std::string(text), severity),
                             file_uri_to_path(line.substr(0, open), drive_letters), *number,
                             parse_u32_trimmed(inside.substr(comma + 1)));
    }
    auto location = parse_location(line);
    if (!location || !looks_like_file_path(location->path)) return std::nullopt;
    auto text = trim(skip_colons(location->rest));
    if (text.empty()) return std::nullopt;
    return with_location(new_message(std::string(text), severity),
                         file_uri_to_path(location->path, drive_letters), location->line, location->column);
}

// Keeps just the first word, so "> Task :app:compileJava UP-TO-DATE" gives "Running
// :app:compileJava".
std::optional<std::string> progress_label(std::string_view line) {
    line = trim(line);
    if (starts_with(line, "> Task ")) {
        auto rest = line.substr(7);
        auto word = first_word(rest);
        return "Running " + (word.empty() ? std::string(rest) : word);
    }
    if (starts_with(line, "Compiling ")) {
        auto rest = line.substr(10);
        auto word = first_word(rest);
        return "Compiling " + (word.empty() ? std::string(rest) : word);
    }
    return std::nullopt;
}

bool message_key_eq(const MessageKey& a, const MessageKey& b) { return a == b; }

// Empties the slot as it hands the message over, so a second call gives none, and forgets any
// source or caret line still expected.
std::optional<RawBuildMessage> CompileParser::take_pending() {
    continuation_ = 0;
    return std::exchange(pending_, std::nullopt);
}

// Looks at one line by itself and changes no state; joining continuation lines and holding the
// message back are left to parse_output_line.
std::optional<RawBuildMessage> CompileParser::parse_new(std::string_view clean) {
    switch (format_) {
        case OutputParser::maven: {
            Severity severity;
            std::string_view body;
            if (clean.size() > 7 && starts_with(clean, "[ERROR] ")) {
                severity = Severity::error;
                body = trim_start(clean.substr(8));
            } else if (clean.size() > 7 && starts_with(clean, "[WARNING] ")) {
                severity = Severity::warning;
                body = trim_start(clean.substr(10));
            } else {
                return std::nullopt;
            }
            if (auto open = body.find(":["); open != std::string_view::npos) {
                auto close = body.find(']', open + 2);
                auto path = body.substr(0, open);
                if (close != std::string_view::npos && looks_like_file_path(path)) {
                    auto inside = body.substr(open + 2, close - open - 2);
                    auto comma = inside.find(',');
                    auto number = parse_u32_trimmed(inside.substr(0, comma));
                    if (number) {
                        std::optional<std::uint32_t> column;
                        if (comma != std::string_view::npos)
                            column = parse_u32_trimmed(inside.substr(comma + 1));
                        return with_location(
                            new_message(std::string(trim_start(body.substr(close + 1))), severity), path,
                            *number, column);
                    }
                }
            }
            // A Kotlin prefix inside the Maven line decides the severity in place of the bracketed
            // tag.
            if (body.size() >= 3) {
                if (auto kotlin = kotlin_prefix(body)) {
                    if (auto found = parse_located_line(body.substr(3), *kotlin)) return found;
                }
            }
            if ((body.size() >= 7 && starts_with(body, "file://")) ||
                body.find(": (") != std::string_view::npos)
                return parse_located_line(body, severity);
            return std::nullopt;
        }
        case OutputParser::gradle: {
            // Covers javac lines: "A.java:12: error: msg" leaves ": error: msg" as the rest, and
            // so "msg". A Kotlin line such as "e: /src/A.kt:3:5 msg" fails the path test because
            // its path slice contains a space, and goes on to the prefix check below.
            if (auto location = parse_location(clean); location && looks_like_file_path(location->path)) {
                auto rest = trim_start(skip_colons(location->rest));
                std::optional<Severity> severity;
                std::string_view text;
                if (starts_with(rest, "error:"))
                    severity = Severity::error, text = rest.substr(6);
                else if (starts_with(rest, "warning:"))
                    severity = Severity::warning, text = rest.substr(8);
                if (severity)
                    return with_location(new_message(std::string(trim(text)), *severity), location->path,
                                         location->line, location->column);
            }
            if (clean.size() >= 3)
                if (auto kotlin = kotlin_prefix(clean)) return parse_located_line(clean.substr(3), *kotlin);
            return std::nullopt;
        }
        // Reads both "src/a.ts(3,5): error TS2322: text" and "src/a.ts:3:5 - error TS2322: text".
        // Each branch leaves `rest` just before the severity word, so the remaining steps are
        // shared.
        case OutputParser::typescript: {
            std::string_view path, rest;
            std::uint32_t line = 0;
            std::optional<std::uint32_t> column;
            auto open = clean.find('(');
            auto close = open == std::string_view::npos ? open : clean.find("):", open);
            if (open != std::string_view::npos && close != std::string_view::npos) {
                auto inside = clean.substr(open + 1, close - open - 1);
                auto comma = inside.find(',');
                if (comma == std::string_view::npos) return std::nullopt;
                auto number = parse_u32_trimmed(inside.substr(0, comma));
                if (!number) return std::nullopt;
                path = clean.substr(0, open);
                line = *number;
                column = parse_u32_trimmed(inside.substr(comma + 1));
                rest = clean.substr(close + 2);
            } else {
                auto location = parse_location(clean);
                if (!location || !starts_with(location->rest, " -")) return std::nullopt;
                path = location->path;
                line = location->line;
                column = location->column;
                rest = location->rest.substr(2);
            }
            if (!looks_like_file_path(path)) return std::nullopt;
            rest = trim_start(rest);
            std::optional<Severity> severity;
            if (starts_with(rest, "error"))
                severity = Severity::error, rest = rest.substr(5);
            else if (starts_with(rest, "warning"))
                severity = Severity::warning, rest = rest.substr(7);
            else
                return std::nullopt;
            rest = trim_start(rest);
            std::string_view text;
            auto colon = rest.find(':');
            // Cuts the code off: "TS2322: text" becomes "text". Without a code, "error: text"
            // leaves ": text" here and only the colons are removed.
            if (colon != std::string_view::npos && colon >= 2 && starts_with(rest, "TS"))
                text = trim(rest.substr(colon + 1));
            else
                text = trim(skip_colons(rest));
            return with_location(new_message(std::string(text), *severity, ColumnUnit::utf16), trim(path),
                                 line, column);
        }
        // Requires a Go or assembly file and a colon after the position, as in "./main.go:7:2:
        // undefined: x". There is no severity word to read, so each match is an error, and its
        // column is marked as counting bytes.
        case OutputParser::go: {
            auto location = parse_location(clean);
            if (!location) return std::nullopt;
            if (!location->path.ends_with(".go") && !location->path.ends_with(".s")) return std::nullopt;
            if (!starts_with(location->rest, ":")) return std::nullopt;
            auto text = trim(location->rest.substr(1));
            if (text.empty()) return std::nullopt;
            return with_location(new_message(std::string(text), Severity::error, ColumnUnit::bytes),
                                 location->path, location->line, location->column);
        }
        case OutputParser::cargo:
            return std::nullopt;
    }
    return std::nullopt;
}

// `out.display` has three states here: unset shows the raw line, empty hides it, and text replaces
// it. A line that is not JSON leaves it unset and so stays visible.
void CompileParser::parse_cargo(std::string_view clean, LineOutcome& out) {
    if (!starts_with(clean, "{")) return;
    // Most lines are artifacts and the like: checked for being JSON without building their value.
    if (clean.find("\"compiler-message\"") == std::string_view::npos) {
        // Only valid JSON within the limits is hidden; an oversized or broken line is shown as it
        // came.
        if (clean.size() <= kCargoLineLimits.max_bytes && is_json_text(clean, kCargoLineLimits.max_depth))
            out.display = std::string();
        return;
    }
    auto parsed = app::parse_json_bounded<nlohmann::json>(clean, kCargoLineLimits, "cargo output line");
    if (!parsed) return;
    const nlohmann::json& json = *parsed;
    // From here on a return without a rendered text hides the line. The reason is checked again
    // because the earlier search would also match those words elsewhere in the object.
    out.display = std::string();
    auto reason = member(json, "reason");
    if (!reason || !reason->is_string() || reason->get_ref<const std::string&>() != "compiler-message")
        return;
    auto message = member(json, "message");
    if (!message || !message->is_object()) return;
    auto level = member(*message, "level");
    auto text = member(*message, "message");
    if (!level || !level->is_string() || !text || !text->is_string()) return;
    auto rendered = member(*message, "rendered");
    // Only the end is trimmed, so the first line of the compiler's drawing keeps its indentation.
    // Without a rendered text nothing is shown, though a message may still be published.
    std::string shown = rendered && rendered->is_string()
                            ? std::string(trim_end(rendered->get_ref<const std::string&>()))
                            : std::string();
    const auto& level_text = level->get_ref<const std::string&>();
    std::optional<Severity> severity;
    bool error_level = false;
    if (level_text == "error" || level_text == "error: internal compiler error") {
        severity = Severity::error;
        error_level = true;
    } else if (level_text == "warning") {
        severity = Severity::warning;
    } else if (level_text == "note" || level_text == "help") {
        // A note or help is published only when it has a primary span. Any other level leaves the
        // severity unset: its text is shown but not published.
        severity = Severity::info;
    }
    const auto& message_text = text->get_ref<const std::string&>();
    // The first span marked primary gives the location; further primary spans are not used.
    const nlohmann::json* primary = nullptr;
    if (auto spans = member(*message, "spans"); spans && spans->is_array())
        for (const auto& span : *spans)
            if (auto is_primary = member(span, "is_primary");
                is_primary && is_primary->is_boolean() && is_primary->get<bool>()) {
                primary = &span;
                break;
            }
    if (primary) {
        auto file = member(*primary, "file_name");
        auto line = member(*primary, "line_start");
        auto line_number = line ? json_u32(*line) : std::nullopt;
        if (!file || !file->is_string() || !line_number) return;  // neither shown nor published
        out.display = shown;
        if (!severity) return;
        std::optional<std::uint32_t> column;
        if (auto start = member(*primary, "column_start")) column = json_u32(*start);
        auto found = with_location(new_message(message_text, *severity), file->get_ref<const std::string&>(),
                                   *line_number, column);
        // File names may be relative to the package, so its folder travels with the message:
        // "/w/a/Cargo.toml" gives the base "/w/a".
        if (auto manifest = member(json, "manifest_path"); manifest && manifest->is_string())
            found.base =
                app::to_valid_utf8(fs::path(manifest->get_ref<const std::string&>()).parent_path().native());
        out.messages.push_back(std::move(found));
        return;
    }
    out.display = shown;
    // Without a primary span only errors are published, with no file, so that a failure tied to no
    // source line still appears.
    if (!error_level) return;
    // Closing summaries such as "aborting due to 2 previous errors" would otherwise be counted as
    // one more error.
    if (starts_with(message_text, "aborting due to") || message_text.ends_with("emitted") ||
        (message_text.find("generated") != std::string::npos &&
         message_text.find("warning") != std::string::npos))
        return;
    out.messages.push_back(new_message(message_text, Severity::error));
}

// A line either belongs to the pending message or ends it, and in the second case is itself tried
// as a new message. A message thus comes out with a later line than the one that began it.
LineOutcome CompileParser::parse_output_line(std::string_view raw_line) {
    LineOutcome out;
    const std::string clean = strip_ansi(raw_line);
    if (format_ == OutputParser::cargo) {
        parse_cargo(clean, out);
    } else {
        bool finished = false;
        if (pending_) {
            // The caret's own position gives the column when the message had none: "    ^" is 5
            // characters wide, so column 5. The message stays pending afterwards, since indented
            // details may follow the caret.
            if ((continuation_ == 1 || continuation_ == 2) && trim(clean) == "^") {
                if (!pending_->column) {
                    auto width = character_count(trim_end(clean));
                    if (width <= std::numeric_limits<std::uint32_t>::max())
                        pending_->column = static_cast<std::uint32_t>(width);
                }
                continuation_ = 0;
                finished = true;
            } else if (continuation_ == 2) {
                // The source line javac prints under its message is neither parsed nor added to
                // the text; a caret may come next.
                continuation_ = 1;
                finished = true;
            } else {
                continuation_ = 0;
                // Stays unset for Go, so there the next line ends the message.
                std::optional<std::string_view> more;
                if (format_ == OutputParser::maven) {
                    std::string_view text = clean;
                    if (text.size() >= 7 && starts_with(text, "[ERROR]"))
                        text.remove_prefix(7);
                    else if (text.size() >= 9 && starts_with(text, "[WARNING]"))
                        text.remove_prefix(9);
                    // One space separates the tag from the text, so indentation is measured after
                    // it: "[ERROR]   symbol: x" becomes "  symbol: x" and still counts as a
                    // continuation.
                    if (text.size() != clean.size() && starts_with(text, " ")) text.remove_prefix(1);
                    more = text;
                } else if (format_ != OutputParser::go) {
                    more = clean;
                }
                // A continuation needs two leading spaces and something visible; a blank line ends
                // the message.
                if (more && more->size() > 1 && starts_with(*more, "  ") && !trim(*more).empty()) {
                    pending_->text += "\n";
                    pending_->text += trim(*more);
                    finished = true;
                } else {
                    // `finished` stays false on this path, because the line that ends one message
                    // may well begin the next.
                    out.messages.push_back(std::move(*pending_));
                    pending_.reset();
                }
            }
        }
        if (!finished) {
            // `pending_` is empty by now, either from the start or because it was just delivered,
            // so storing the new message overwrites nothing.
            if (auto found = parse_new(clean)) {
                // Gradle output mixes javac and Kotlin messages, and only the javac ones, which
                // have no "e: " or "w: " prefix, are followed by a source line and a caret.
                const bool javac = format_ == OutputParser::gradle && found->unit == ColumnUnit::characters &&
                                   !kotlin_prefix(clean);
                continuation_ = javac ? 2 : 0;
                pending_ = std::move(found);
            }
        }
    }
    // A display that was set, even to empty text, means cargo JSON, which gives no progress label.
    if (!out.display) out.progress = progress_label(raw_line);
    auto trimmed = trim(clean);
    // Blank lines and lines beginning with '{' leave the earlier text in place, so the tool's last
    // readable words survive trailing output of that kind.
    if (!trimmed.empty() && !starts_with(trimmed, "{")) *last_line_ = clean;
    return out;
}

}  // namespace tarnwick::buildproject
