/*
 * Colours text by running a tree-sitter query over its syntax tree and writing one value per byte
 * into a paint array, which is then read back as runs in UTF-16 units. Building a highlighter
 * turns capture names into effects once, so painting only looks them up by capture and pattern
 * index. The cache keeps each document's painted bytes and tree; when the recorded edits lead
 * without a gap from the kept version to the asked one, it moves the bytes through them and
 * repaints only the top-level nodes they touch. Otherwise it paints the whole text. A caller that
 * names an earlier version as base gets just the runs around what changed since.
 */
#include "syntax/highlight.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/error_log.h"
#include "core/utf8.h"
#include "syntax/line_index.h"
#include "syntax/linked.h"

namespace tarnwick::editor::syntax {
namespace {

using K = HighlightKind;
// The kind here is only a filler: sorted_spans tests the clear flag first and stores 0 whatever
// the kind says.
constexpr CaptureEffect kClear{true, K::keyword};
constexpr CaptureEffect paint(K kind) { return {false, kind}; }

// Searched in order for the whole name.
constexpr std::array<std::pair<std::string_view, CaptureEffect>, 48> kCaptures{{
    {"embedded", kClear},
    {"keyword", paint(K::keyword)},
    {"include", paint(K::keyword)},
    {"import", paint(K::keyword)},
    {"conditional", paint(K::keyword)},
    {"repeat", paint(K::keyword)},
    {"exception", paint(K::keyword)},
    {"boolean", paint(K::keyword)},
    {"string.escape", paint(K::escape)},
    {"escape", paint(K::escape)},
    {"string.regex", paint(K::regexp)},
    {"string.regexp", paint(K::regexp)},
    {"string.special.symbol", paint(K::atom)},
    {"symbol", paint(K::atom)},
    {"string.special", paint(K::string_special)},
    {"string", paint(K::string)},
    {"character", paint(K::string)},
    {"number", paint(K::number)},
    {"float", paint(K::number)},
    {"constant.builtin", paint(K::constant)},
    {"constant.macro", paint(K::macro)},
    {"constant", paint(K::constant)},
    {"comment.unused", paint(K::variable)},
    {"comment.doc", paint(K::doc_comment)},
    {"comment.documentation", paint(K::doc_comment)},
    {"comment", paint(K::comment)},
    {"function.builtin", paint(K::builtin)},
    {"function.macro", paint(K::macro)},
    {"function.definition", paint(K::function)},
    {"function", paint(K::function_call)},
    {"method", paint(K::function_call)},
    {"constructor", paint(K::type)},
    {"type.builtin", paint(K::builtin)},
    {"type", paint(K::type)},
    {"module", paint(K::namespace_)},
    {"namespace", paint(K::namespace_)},
    {"variable.builtin", paint(K::self_variable)},
    {"variable.member", paint(K::property)},
    {"variable.field", paint(K::property)},
    {"variable", paint(K::variable)},
    {"parameter", paint(K::variable)},
    {"property", paint(K::property)},
    {"field", paint(K::property)},
    {"attribute", paint(K::attribute)},
    {"label", paint(K::label)},
    {"tag", paint(K::tag)},
    {"operator", paint(K::operator_)},
    {"punctuation", paint(K::punctuation)},
}};

// How one grammar gets its query and settles ties. With `published` the query text is the one
// linked with the grammar; hcl and gdscript use the texts below instead. `earlier_wins` decides
// which pattern wins when two captures cover equally long ranges: the first in the query's text
// when true, the last when false.
struct GrammarHighlight {
    std::string_view grammar;
    bool published;
    bool earlier_wins;
};
constexpr std::array<GrammarHighlight, 8> kHighlighted{{
    {"rust", true, true},
    {"zig", true, false},
    {"elixir", true, false},
    {"hcl", false, false},
    {"nix", true, true},
    {"graphql", false, false},
    {"make", true, false},
    {"gdscript", false, false},
}};

// HCL: template interpolations are cleared of the string around them, their markers painted.
constexpr std::string_view kHclQuery = R"tsq(
(comment) @comment
(string_lit) @string
(quoted_template) @string
(heredoc_template) @string
[(heredoc_start) (heredoc_identifier)] @string.special
(template_literal) @string
(numeric_lit) @number
[(bool_lit) (null_lit)] @keyword
(identifier) @variable
(attribute (identifier) @property)
(object_elem key: (expression (variable_expr (identifier) @property)))
(get_attr (identifier) @property)
(function_call (identifier) @function)
(block (identifier) @keyword)
(block (string_lit (template_literal) @type))
(template_interpolation) @embedded
[(template_interpolation_start) (template_interpolation_end)] @punctuation.special
[(template_directive_start) (template_directive_end) (strip_marker)] @punctuation.special
["for" "in" "if" "else" "endfor" "endif"] @keyword
(operation) @operator
["!" "!=" "%" "&&" "*" "+" "-" "/" "<" "<=" "==" ">" ">=" "||" "?" "=>"] @operator
["=" ":" "," "."] @punctuation.delimiter
["(" ")" "[" "]" "{" "}" "[*]" ".*"] @punctuation.bracket
)tsq";

// Order matters in this text: gdscript lets the later pattern win on ranges of equal length, so
// the general `(identifier) @variable` stands first and narrower patterns follow. The identifier
// `self` matches both that one and the `@variable.builtin` pattern and ends up with the latter;
// moving the general pattern down would undo it.
constexpr std::string_view kGdscriptQuery = R"tsq(
(identifier) @variable
(name) @variable
(comment) @comment
[(region_start) (region_end)] @comment
(string) @string
(escape_sequence) @string.escape
[(string_name) (node_path) (get_node)] @string.special
(integer) @number
(float) @number
[(true) (false) (null)] @constant.builtin
(type) @type
(type (identifier) @type)
(extends_statement (type) @type)
(class_name_statement name: (name) @type)
(class_definition name: (name) @type)
(enum_definition name: (name) @type)
(enumerator left: (identifier) @constant)
(function_definition name: (name) @function.definition)
(constructor_definition "_init" @function.definition)
(lambda name: (name) @function.definition)
(signal_statement name: (name) @function.definition)
(call (identifier) @function)
(attribute_call (identifier) @function)
(base_call (identifier) @function)
(attribute (identifier) (identifier) @variable.member)
((identifier) @constant (#lua-match? @constant "^[A-Z][A-Z_0-9]*$"))
((identifier) @variable.builtin (#lua-match? @variable.builtin "^self$"))
(const_statement name: (name) @constant)
(typed_parameter (identifier) @variable.parameter)
(default_parameter (identifier) @variable.parameter)
(typed_default_parameter (identifier) @variable.parameter)
(annotation "@" @attribute (identifier) @attribute)
[(remote_keyword) (static_keyword)] @keyword
[(breakpoint_statement) (pass_statement) (break_statement) (continue_statement)] @keyword
["if" "elif" "else" "for" "while" "match" "when" "return" "await" "func" "class" "class_name" "extends"
 "signal" "enum" "const" "var" "set" "get" "setget" "onready" "export" "in" "is" "as" "and" "or" "not"] @keyword
["+" "-" "*" "/" "%" "**" "<<" ">>" "&" "|" "^" "~" "!" "&&" "||" "==" "!=" "<" "<=" ">" ">=" "=" ":="
 "+=" "-=" "*=" "/=" "%=" "**=" "<<=" ">>=" "&=" "|=" "^=" "->"] @operator
["(" ")" "[" "]" "{" "}"] @punctuation.bracket
["," "." ":" ";"] @punctuation.delimiter
)tsq";

// The pointer goes into the constant table, so it stays valid for the whole run; null means the
// grammar is not listed.
const GrammarHighlight* highlighted(std::string_view grammar) {
    auto it = std::ranges::find(kHighlighted, grammar, &GrammarHighlight::grammar);
    return it == kHighlighted.end() ? nullptr : &*it;
}

std::string_view query_error_name(TSQueryError error) {
    switch (error) {
        case TSQueryErrorSyntax:
            return "syntax error";
        case TSQueryErrorNodeType:
            return "unknown node type";
        case TSQueryErrorField:
            return "unknown field";
        case TSQueryErrorCapture:
            return "unknown capture";
        case TSQueryErrorStructure:
            return "impossible pattern";
        case TSQueryErrorLanguage:
            return "language refused";
        default:
            return "error";
    }
}

// One captured byte range waiting to be painted. `length` and `order` serve only as sort keys;
// `start` is included and `end` is not.
struct Span {
    std::uint64_t length;
    std::int64_t order;
    std::uint32_t start, end;
    std::uint8_t paint;  // kind + 1, or 0 to clear
};

// An empty run counts as white space, as the loop finds nothing to object to.
bool only_white_space(std::string_view run) {
    for (std::size_t at = 0; at < run.size();) {
        const auto unit = app::decode_utf8(run.substr(at));
        if (!app::is_unicode_whitespace(unit.code_point)) return false;
        at += unit.length;
    }
    return true;
}

// UTF-8 continuation bytes have the form 10xxxxxx. In "é", the bytes C3 A9, offset 1 is inside the
// character, while offsets 0 and 2 are boundaries; the text's end is a boundary too.
bool inside_character(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Steps past white space and comments of a query's text.
void skip_blank(std::string_view text, std::size_t& at) {
    // A comment runs from ";" up to its line feed, which the next turn steps over as white space.
    while (at < text.size()) {
        if (text[at] == ';')
            while (at < text.size() && text[at] != '\n') ++at;
        else if (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')
            ++at;
        else
            break;
    }
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '?' || c == '!';
}

// Steps past one element of a pattern: a node, a group or an alternation with what follows it (a
// field name before it, quantifiers and captures after).
void skip_element(std::string_view text, std::size_t& at) {
    skip_blank(text, at);
    if (at >= text.size()) return;
    // Round and square brackets share one depth counter. That is enough because the text has
    // already compiled as a query by the time it is scanned, so its brackets pair up.
    if (text[at] == '(' || text[at] == '[') {
        int depth = 0;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            // Strings and comments are stepped over whole, so that the brackets quoted in a list
            // like `["(" ")"]` do not change the depth. A backslash takes the next character with
            // it, which keeps an escaped quote from ending the string.
            if (c == '"') {
                for (++at; at < text.size() && text[at] != '"'; ++at)
                    if (text[at] == '\\') ++at;
            } else if (c == ';') {
                while (at < text.size() && text[at] != '\n') ++at;
            } else if (c == '(' || c == '[') {
                ++depth;
            } else if ((c == ')' || c == ']') && --depth == 0) {
                // Steps past the bracket that closes the element, so what follows it can be read
                // next.
                ++at;
                break;
            }
        }
    } else if (text[at] == '"') {
        for (++at; at < text.size() && text[at] != '"'; ++at)
            if (text[at] == '\\') ++at;
        // On a string that is cut short this can leave `at` beyond the end of the text; the code
        // that follows therefore tests with `<` or `>=`, not for equality.
        ++at;
    } else {
        while (at < text.size() && name_char(text[at])) ++at;
    }
    // Takes quantifiers and captures in whatever number and order they come, as in `(comment)+
    // @comment`, and stops before the next element.
    for (;;) {
        skip_blank(text, at);
        if (at < text.size() && (text[at] == '*' || text[at] == '+' || text[at] == '?')) {
            ++at;
        } else if (at < text.size() && text[at] == '@') {
            for (++at; at < text.size() && name_char(text[at]);) ++at;
        } else {
            return;
        }
    }
}

// The kinds the root node of the pattern at `at` can have, through groups and alternations: "_" for a
// wildcard, nothing for an anonymous token.
void root_names(std::string_view text, std::size_t at, std::vector<std::string_view>& out) {
    skip_blank(text, at);
    if (at >= text.size()) return;
    // An alternation can match through whichever branch fits, so the root kinds of every branch
    // are collected: `[(true) (false)]` gives both "true" and "false".
    if (text[at] == '[') {
        for (++at;;) {
            skip_blank(text, at);
            if (at >= text.size() || text[at] == ']') return;
            const auto before = at;
            root_names(text, at, out);
            skip_element(text, at);
            // A branch that skip_element cannot move past would be read again without end, so the
            // walk stops there.
            if (at == before) return;
        }
    }
    // In a group such as `((identifier) @constant (#lua-match? …))` the recursion goes to the
    // first element and yields "identifier"; the predicate after it is not looked at.
    if (text[at] == '(') {
        ++at;
        skip_blank(text, at);
        if (at < text.size() && (text[at] == '(' || text[at] == '[' || text[at] == '"'))
            return root_names(text, at, out);  // a group: its first element
        const auto start = at;
        while (at < text.size() && name_char(text[at])) ++at;
        // The names are views into the query text and must not outlive it. The wildcard `(_)`
        // comes out as "_" here, since an underscore is a name character.
        out.push_back(text.substr(start, at - start));
        return;
    }
    if (text[at] == '_') out.push_back("_");
}

// The spans of the matches the cursor gives, sorted so that painting them in turn leaves each byte
// the capture that wins it.
std::vector<Span> sorted_spans(const Highlighter& highlighter, TSQueryCursor* cursor, std::string_view text) {
    std::vector<Span> spans;
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor, &match)) {
        // The query's predicates are tested here, by the checks built for this pattern; a match
        // that fails them paints nothing.
        if (!match_passes(highlighter.patterns[match.pattern_index], match, text)) continue;
        const std::int64_t pattern = match.pattern_index;
        // The complement reverses the order without a second comparison: patterns 0 and 3 become
        // -1 and -4, so 3 is painted first and 0 last, over it. Being signed 64-bit keeps these
        // values negative.
        const std::int64_t order = highlighter.earlier_wins ? ~pattern : pattern;
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            const auto& effect = highlighter.captures[match.captures[i].index];
            // A capture without an effect leaves the bytes as other captures painted them, unlike
            // a clearing one, which sets them to 0.
            if (!effect) continue;
            const auto start = ts_node_start_byte(match.captures[i].node);
            // The end is cut to the text, since these offsets later index the paint array, which
            // has one byte for each byte of text.
            const auto end = std::min<std::size_t>(ts_node_end_byte(match.captures[i].node), text.size());
            // Nodes of no width, such as those the parser inserts for missing tokens, have nothing
            // to paint.
            if (end <= start) continue;
            spans.push_back(
                {end - start, order, start, static_cast<std::uint32_t>(end),
                 static_cast<std::uint8_t>(effect->clear ? 0 : static_cast<int>(effect->kind) + 1)});
        }
    }
    // Longer ranges go first so that nested, shorter ones paint over them. In the HCL text `"a
    // ${b}"` the template's 8 bytes become string, the interpolation's 4 bytes are then cleared,
    // and `b` is painted last as a variable. Ranges equal in both length and order keep the
    // sequence the cursor gave them.
    std::ranges::stable_sort(spans, [](const Span& a, const Span& b) {
        if (a.length != b.length) return a.length > b.length;
        return a.order < b.order;
    });
    return spans;
}

// Paints bytes [from, to) afresh from the matches that meet them (from every match when `whole`).
void paint(const Highlighter& highlighter, TSQueryCursor* cursor, const TSTree& tree, std::string_view text,
           std::vector<std::uint8_t>& painted, std::uint32_t from, std::uint32_t to, bool whole) {
    // The runtime keeps a match's start depth in 16 bits: deeper starts wrap and the cursor's work
    // grows without bound, so matches start no deeper than this (what lies deeper is not coloured).
    ts_query_cursor_set_max_start_depth(cursor, kMaxHighlightStartDepth);
    // The range picks the matches that meet it, not parts of them: a capture may still reach
    // beyond `from` or `to`, which is why the spans are cut to the range before they are painted.
    ts_query_cursor_set_byte_range(cursor, whole ? 0 : from, whole ? UINT32_MAX : to);
    ts_query_cursor_exec(cursor, highlighter.query.get(), ts_tree_root_node(&tree));
    const auto spans = sorted_spans(highlighter, cursor, text);
    // The old paint goes first; otherwise bytes that no capture covers any more would keep their
    // former colour.
    std::fill(painted.begin() + from, painted.begin() + to, 0);
    for (const auto& span : spans) {
        const auto start = std::max(span.start, from), end = std::min(span.end, to);
        if (start < end) std::fill(painted.begin() + start, painted.begin() + end, span.paint);
    }
}

// UTF-16 offsets of byte offsets asked for in ascending order (one behind the last is counted again
// from the start), eight bytes at a time where they are ASCII.
class Utf16Counter {
public:
    explicit Utf16Counter(std::string_view text) : text_(text) {}
    std::uint32_t at(std::size_t byte) {
        // Going back costs a count from the start of the text, so callers that read in two passes
        // use a counter for each pass.
        if (byte < counted_) counted_ = 0, units_ = 0;
        while (counted_ < byte) {
            if (counted_ + 8 <= byte) {
                std::uint64_t word = 0;
                std::memcpy(&word, text_.data() + counted_, sizeof word);
                // The mask tests the top bit of all eight bytes at once, which works in either
                // byte order. If all are clear, each byte is one character and one UTF-16 unit.
                if ((word & 0x8080808080808080ULL) == 0) {
                    counted_ += 8;
                    units_ += 8;
                    continue;
                }
            }
            // Steps a whole character, so the offset asked for has to be a character boundary. In
            // "aé😀" the characters take 1, 2 and 4 bytes but 1, 1 and 2 units: byte 3 is unit 2
            // and byte 7 is unit 4.
            const auto [length, width] = utf8_step(text_, counted_);
            counted_ += length;
            units_ += width;
        }
        return units_;
    }

private:
    std::string_view text_;
    std::size_t counted_ = 0;
    std::uint32_t units_ = 0;
};

// Whether the run [start, end) of one painted value is answered: painted, on character boundaries
// and not only white space.
bool run_shown(std::uint8_t value, std::string_view text, std::size_t start, std::size_t end) {
    // The boundary tests come before the offsets are converted: a run that starts or ends inside a
    // character has no exact UTF-16 offset and is left out.
    return value != 0 && !inside_character(text, start) && !inside_character(text, end) &&
           !only_white_space(text.substr(start, end - start));
}

Highlights with_kinds() {
    Highlights out;
    out.kinds.assign(kHighlightKindNames.begin(), kHighlightKindNames.end());
    return out;
}

// The painted bytes read as runs of one kind, in UTF-16 units.
Highlights runs_of(const std::vector<std::uint8_t>& painted, std::string_view text) {
    // Each run adds three numbers: start, end and kind. Painted bytes 0 3 3 3 0 over "(abc)" give
    // 1, 4, 2. Neighbouring nodes of the same kind merge into one run, as the bytes hold no trace
    // of where one node stops.
    auto out = with_kinds();
    Utf16Counter units(text);
    for (std::size_t start = 0; start < painted.size();) {
        const auto value = painted[start];
        std::size_t end = start + 1;
        while (end < painted.size() && painted[end] == value) ++end;
        if (run_shown(value, text, start, end))
            out.data.insert(out.data.end(),
                            {units.at(start), units.at(end), static_cast<std::uint32_t>(value - 1)});
        start = end;
    }
    return out;
}

// The runs that meet the byte ranges (ascending, apart, ends counted in, on character boundaries),
// each once, and the ranges, in UTF-16 units.
Highlights runs_meeting(const std::vector<std::uint8_t>& painted, std::string_view text,
                        std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges) {
    auto out = with_kinds();
    Utf16Counter units(text);
    // The ranges are converted before any run is read, and the runs then begin again near the
    // first range; one shared counter would have to start over for that.
    for (const auto& [from, to] : ranges) out.ranges.insert(out.ranges.end(), {units.at(from), units.at(to)});
    Utf16Counter run_units(text);
    const auto size = painted.size();
    std::size_t read = 0;  // where the last run read ends: always a run's end
    for (const auto& [from, to] : ranges) {
        // The run that holds the byte before the range ends at its start or later.
        std::size_t start = from > 0 ? from - 1 : 0;
        // A start before `read` lies in a run that was handled for an earlier range, so reading
        // goes on after it. Otherwise the walk goes back to the run's beginning, and cannot pass
        // `read` because the value changes there.
        if (start < read)
            start = read;
        else
            while (start > 0 && painted[start - 1] == painted[start]) --start;
        // A run that begins exactly at the range's end is included. With runs 0-4, 4-9 and 9-12,
        // the range 4-6 answers the first two and stops at 9.
        while (start < size && start <= to) {
            const auto value = painted[start];
            std::size_t end = start + 1;
            while (end < size && painted[end] == value) ++end;
            if (run_shown(value, text, start, end))
                out.data.insert(out.data.end(), {run_units.at(start), run_units.at(end),
                                                 static_cast<std::uint32_t>(value - 1)});
            start = end;
        }
        read = std::max(read, start);
    }
    return out;
}

}  // namespace

// Looks up the whole name, then drops its last dotted part and tries again: "punctuation.bracket"
// falls back to "punctuation", and "string.special.path" to "string.special". Names with a leading
// underscore, and those with no known prefix, get no effect.
std::optional<CaptureEffect> capture_kind(std::string_view name) {
    if (name.starts_with('_')) return std::nullopt;
    while (true) {
        for (const auto& [capture, effect] : kCaptures)
            if (capture == name) return effect;
        const auto dot = name.rfind('.');
        if (dot == std::string_view::npos) return std::nullopt;
        name = name.substr(0, dot);
    }
}

// Says only that the grammar is listed; Highlighters::get can still give null for it when it is
// not linked or its query does not compile.
bool has_highlighter(std::string_view grammar) { return highlighted(grammar) != nullptr; }

// Tells whether repainting the top-level nodes an edit touches is enough. That holds only if no
// match can start at the tree's root and tie separate top-level nodes together, so unrooted and
// non-local patterns, wildcards and the root's own kind all rule it out. "ERROR" does too, because
// the root takes that kind when the text cannot be parsed as a whole.
bool patterns_local(const TSQuery& query, std::string_view source, std::string_view root) {
    std::vector<std::string_view> names;
    for (std::uint32_t i = 0, n = ts_query_pattern_count(&query); i < n; ++i) {
        if (!ts_query_is_pattern_rooted(&query, i) || ts_query_is_pattern_non_local(&query, i)) return false;
        const auto from = ts_query_start_byte_for_pattern(&query, i);
        const auto to = ts_query_end_byte_for_pattern(&query, i);
        // Offsets that do not fit the source count as not local, which costs whole repaints but
        // cannot leave stale colours.
        if (from > to || to > source.size()) return false;
        names.clear();
        root_names(source.substr(from, to - from), 0, names);
        for (const auto name : names)
            if (name == "_" || name == root || name == "ERROR") return false;
    }
    return true;
}

// Empty for a grammar that is not listed. The view refers to text held elsewhere, and
// build_highlighter passes the same text to patterns_local because the query's pattern offsets
// point into it.
std::string_view highlight_query_text(std::string_view grammar) {
    const auto* record = highlighted(grammar);
    if (!record) return {};
    if (grammar == "hcl") return kHclQuery;
    if (grammar == "gdscript") return kGdscriptQuery;
    const auto* linked = linked_grammar(grammar);
    return record->published && linked ? linked->published_highlights : std::string_view();
}

Result<std::unique_ptr<Highlighter>> build_highlighter(std::string_view grammar, const TSLanguage* language) {
    const auto source = highlight_query_text(grammar);
    if (language == nullptr)
        return std::unexpected(errors::highlight_query_refused(std::string("no grammar is linked")));
    std::uint32_t offset = 0;
    TSQueryError error = TSQueryErrorNone;
    Query query(
        ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()), &offset, &error));
    if (!query)
        return std::unexpected(errors::highlight_query_refused(std::string(query_error_name(error)) +
                                                               " at byte " + std::to_string(offset)));
    auto out = std::make_unique<Highlighter>();
    out->language = language;
    // Every capture gets an entry, even one without an effect, since sorted_spans finds effects by
    // capture id. The same goes for the checks below, found by pattern index.
    for (std::uint32_t i = 0, n = ts_query_capture_count(query.get()); i < n; ++i) {
        std::uint32_t length = 0;
        const char* name = ts_query_capture_name_for_id(query.get(), i, &length);
        out->captures.push_back(capture_kind(std::string_view(name, length)));
    }
    for (std::uint32_t i = 0, n = ts_query_pattern_count(query.get()); i < n; ++i) {
        auto checks = pattern_checks(*query, i);
        // One pattern whose predicates cannot be built refuses the whole query.
        if (!checks) return std::unexpected(std::move(checks).error());
        out->patterns.push_back(std::move(*checks));
    }
    const auto* record = highlighted(grammar);
    out->earlier_wins = record && record->earlier_wins;
    // Parsing an empty text is a way to learn the kind of the grammar's root node, which
    // patterns_local needs. If that parse fails, `local` keeps its initial value.
    if (auto empty = parse_whole_text(language, ""))
        out->local = patterns_local(*query, source, ts_node_type(ts_tree_root_node(empty->get())));
    // The query is moved only now, because the steps above still read it.
    out->query = std::move(query);
    return out;
}

std::shared_ptr<const Highlighter> Highlighters::get(std::string_view grammar) {
    if (!has_highlighter(grammar)) return nullptr;
    // The lock is held while the query compiles, so threads that ask for the same grammar together
    // wait for one build instead of each making their own.
    std::lock_guard lock(lock_);
    if (auto it = built_.find(grammar); it != built_.end()) return it->second;
    const auto* linked = linked_grammar(grammar);
    std::shared_ptr<const Highlighter> highlighter;
    if (linked) {
        auto built = build_highlighter(grammar, linked->language());
        if (built)
            highlighter = std::move(*built);
        else
            app::log_error("[language] the highlights of " + std::string(grammar) +
                           " do not compile: " + built.error().message());
    }
    // A failure is kept as null as well, so a query that does not compile is tried and logged
    // once, not at every request.
    built_.emplace(std::string(grammar), highlighter);
    return highlighter;
}

// Paints without any kept state: the whole text is queried, and the answer carries no ranges.
Highlights highlight_tree(const Highlighter& highlighter, const TSTree& tree, std::string_view text) {
    std::vector<std::uint8_t> painted(text.size(), 0);
    QueryCursor cursor(ts_query_cursor_new());
    paint(highlighter, cursor.get(), tree, text, painted, 0, static_cast<std::uint32_t>(text.size()), true);
    auto out = runs_of(painted, text);
    out.queried = text.size();
    return out;
}

namespace {

struct DirtyRange {
    std::uint32_t from, to;  // both ends counted in: a range may be empty and still touch a node
};

// A range of the text before the edit, in the text after it: a range the edit swallows becomes the
// edit's new text.
DirtyRange moved_through(DirtyRange range, const TSInputEdit& edit) {
    // With bytes 10 to 14 replaced by six new ones, the new end is 16, and a range 12-20 becomes
    // 10-22: its start was swallowed and falls back to 10, while its end moves by two. Subtracting
    // the old end first cannot go below zero, as `at` is at least that large there.
    const auto moved = [&](std::uint32_t at, bool end) {
        if (at <= edit.start_byte) return at;
        if (at >= edit.old_end_byte) return at - edit.old_end_byte + edit.new_end_byte;
        return end ? edit.new_end_byte : edit.start_byte;
    };
    return {moved(range.from, false), moved(range.to, true)};
}

// Where the edits, in turn, changed the text, in the final text's bytes.
std::vector<DirtyRange> edited_ranges(std::span<const TSInputEdit> edits) {
    std::vector<DirtyRange> out;
    for (const auto& edit : edits) {
        // Each edit's offsets refer to the text its predecessors left, so earlier ranges are
        // carried along. Three bytes inserted at 5 give 5-8; two more inserted at 0 turn that into
        // 7-10 and add 0-2.
        for (auto& range : out) range = moved_through(range, edit);
        out.push_back({edit.start_byte, edit.new_end_byte});
    }
    return out;
}

// The ranges widened to the top-level nodes they meet, sorted and merged, within the text. The
// cursor finds the first node a range meets through the root's hidden repetition nodes, skipping
// whole ones, so a range costs the depth of the tree and the nodes it meets, not the root's width.
std::vector<std::pair<std::uint32_t, std::uint32_t>> widened(std::vector<DirtyRange> ranges,
                                                             const TSTree& tree, std::uint32_t size) {
    std::ranges::sort(ranges, {}, &DirtyRange::from);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    // The ranges themselves are kept beside the nodes, so that changed text between nodes is
    // cleared and repainted too.
    for (const auto& range : ranges) out.emplace_back(range.from, range.to);
    const TSNode root = ts_tree_root_node(&tree);
    for (const auto& range : ranges) {
        TSTreeCursor cursor = ts_tree_cursor_new(root);
        // The first node that ends at the range's start or later: one that only touches it counts.
        if (ts_tree_cursor_goto_first_child_for_byte(&cursor, range.from > 0 ? range.from - 1 : 0) >= 0) {
            do {
                const TSNode node = ts_tree_cursor_current_node(&cursor);
                const auto start = ts_node_start_byte(node), end = ts_node_end_byte(node);
                // A node that starts right at the range's end still counts. With nodes 5-9 and
                // 10-14, the range 9-10 takes in both and widens to 5-14.
                if (start > range.to) break;
                if (end >= range.from) out.emplace_back(start, end);
            } while (ts_tree_cursor_goto_next_sibling(&cursor));
        }
        ts_tree_cursor_delete(&cursor);
    }
    // Node and range ends are cut to the text before paint uses them as offsets into the byte
    // array.
    for (auto& [from, to] : out) from = std::min(from, size), to = std::min(to, size);
    std::ranges::sort(out);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& range : out) {
        if (!merged.empty() && range.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }
    // A range still empty after merging, such as a deletion that touches no node, has no bytes to
    // paint.
    std::erase_if(merged, [](const auto& range) { return range.first >= range.second; });
    return merged;
}

// What the colourings from `base` to `version` touched, in the last text's bytes; none when the
// steps do not lead from the one to the other.
template <class Steps>
std::optional<std::vector<DirtyRange>> touched_since(const Steps& steps, std::uint32_t base,
                                                     std::uint32_t version) {
    // An empty list means that nothing changed, while no value at all means that the caller must
    // get the whole answer.
    if (base == version) return std::vector<DirtyRange>{};
    auto step = std::ranges::find_if(steps, [&](const auto& s) { return s.from == base; });
    if (step == steps.end()) return std::nullopt;
    std::vector<DirtyRange> out;
    for (; step != steps.end(); ++step) {
        // A step's own touched ranges already refer to the text after that step, so only the
        // ranges of earlier steps are moved through its edits, and its own are added afterwards.
        for (const auto& edit : step->edits)
            for (auto& range : out) range = moved_through(range, edit);
        for (const auto& [from, to] : step->touched) out.push_back({from, to});
        if (step->to == version) return out;
    }
    return std::nullopt;
}

// The ranges on character boundaries within the text, sorted, and merged where they meet.
std::vector<std::pair<std::uint32_t, std::uint32_t>> merged_touching(std::vector<DirtyRange> ranges,
                                                                     std::string_view text) {
    const auto size = static_cast<std::uint32_t>(text.size());
    for (auto& range : ranges) {
        range.from = std::min(range.from, size);
        // The lower bound is the start just cut to the text, so the end cannot fall before it.
        range.to = std::clamp(range.to, range.from, size);
        while (range.from > 0 && inside_character(text, range.from)) --range.from;
        while (range.to < size && inside_character(text, range.to)) ++range.to;
    }
    std::ranges::sort(ranges, {}, &DirtyRange::from);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& range : ranges) {
        // Empty ranges survive here, unlike in `widened`: a deletion still has to be answered as a
        // place whose neighbouring runs are read afresh.
        if (!out.empty() && range.from <= out.back().second)
            out.back().second = std::max(out.back().second, range.to);
        else
            out.emplace_back(range.from, range.to);
    }
    return out;
}

}  // namespace

Highlights HighlightCache::highlight(std::uint32_t doc, std::uint32_t version, std::string_view grammar,
                                     const Highlighter& highlighter, const TSTree& tree,
                                     std::string_view text, std::optional<std::uint32_t> base) {
    // Colourings of one document run one after another under this lock, while the lock on the
    // entries is held only briefly at the start and the end. Other documents and record_edits
    // therefore need not wait for the painting.
    std::lock_guard colouring(document_lock(doc));
    std::shared_ptr<Painted> before;
    std::vector<TSInputEdit> edits;
    std::deque<Step> steps;
    bool chained = false;
    {
        std::lock_guard lock(entries_lock_);
        auto it = std::ranges::find(entries_, doc, &Entry::doc);
        if (it != entries_.end() && it->painted) {
            before = it->painted;
            steps = it->steps;
            // Every version from the kept one to this one, each with its edits.
            auto expected = before->version + 1;
            for (const auto& [edited, batch] : it->edits) {
                if (edited < expected || edited > version) continue;
                // A missing version ends the chain. From kept version 4 to version 7, batches 5, 6
                // and 7 bring `expected` to 8 and the chain holds; without 6 it stops at 6 and the
                // text is painted whole.
                if (edited != expected) break;
                edits.insert(edits.end(), batch.begin(), batch.end());
                ++expected;
            }
            chained = expected == version + 1;
        }
    }
    const auto size = static_cast<std::uint32_t>(text.size());
    std::shared_ptr<Painted> painted;
    std::size_t queried = 0;
    if (before && before->grammar == grammar && before->version == version &&
        before->bytes.size() == text.size()) {
        // The same version was painted before, so its bytes are reused and nothing is queried.
        painted = before;
    } else if (before && before->grammar == grammar && highlighter.local && chained &&
               version > before->version) {
        // The runtime compares two trees correctly only if the old one has been told of the edits.
        // That is done on a copy, so the kept tree stays as it was.
        Tree edited = copy_tree(*before->tree);
        for (const auto& edit : edits) ts_tree_edit(edited.get(), &edit);
        // Only this call reads the kept bytes (under the document's lock), and the entry is replaced
        // below; moved bytes that do not fit are painted whole again.
        auto bytes = std::move(before->bytes);
        // A moved-from vector has no promised content; clearing it makes sure that the kept record
        // visibly holds no bytes.
        before->bytes.clear();
        for (const auto& edit : edits) {
            // An edit that does not fit the bytes would make the iterators below invalid, so the
            // bytes are dropped instead, and the size test that follows decides.
            if (edit.start_byte > edit.old_end_byte || edit.old_end_byte > bytes.size() ||
                edit.start_byte > edit.new_end_byte) {
                bytes.clear();
                break;
            }
            // Bytes behind the edit keep their paint and only shift: replacing 10-14 by six bytes
            // removes four values, inserts six zeros and moves the value at 20 to 22. The zeros
            // are painted later, because the edit's range is dirty.
            bytes.erase(bytes.begin() + edit.start_byte, bytes.begin() + edit.old_end_byte);
            bytes.insert(bytes.begin() + edit.start_byte, edit.new_end_byte - edit.start_byte, 0);
        }
        if (bytes.size() == text.size()) {
            auto dirty = edited_ranges(edits);
            Step step{before->version, version, edits, {}};
            // The edited ranges are noted as well as the repainted ones; a pure deletion can leave
            // nothing to repaint, yet a caller with an older base has to hear of it.
            for (const auto& range : dirty) step.touched.emplace_back(range.from, range.to);
            std::uint32_t count = 0;
            // An edit can change the meaning of text far behind it, as when it opens a comment.
            // The runtime reports where the structure of the two trees differs, which the edited
            // ranges alone would miss.
            TSRange* changed = ts_tree_get_changed_ranges(edited.get(), &tree, &count);
            for (std::uint32_t i = 0; i < count; ++i)
                dirty.push_back({changed[i].start_byte, changed[i].end_byte});
            // The runtime allocates this array and leaves it to the caller to free.
            std::free(changed);
            QueryCursor cursor(ts_query_cursor_new());
            for (const auto& [from, to] : widened(std::move(dirty), tree, size)) {
                paint(highlighter, cursor.get(), tree, text, bytes, from, to, false);
                queried += to - from;
                step.touched.emplace_back(from, to);
            }
            painted = std::make_shared<Painted>(
                Painted{std::string(grammar), version, copy_tree(tree), std::move(bytes)});
            // Only the latest steps are kept. A caller whose base is older than the first of them
            // gets the whole answer.
            if (steps.size() >= kMaxSteps) steps.pop_front();
            steps.push_back(std::move(step));
        }
    }
    // Reached when there is nothing usable to build on: no kept painting, another grammar,
    // patterns that are not local, a gap in the versions, an older version than the kept one, or
    // bytes whose size does not match the text.
    if (!painted) {
        painted = std::make_shared<Painted>(Painted{std::string(grammar), version, copy_tree(tree),
                                                    std::vector<std::uint8_t>(text.size(), 0)});
        QueryCursor cursor(ts_query_cursor_new());
        paint(highlighter, cursor.get(), tree, text, painted->bytes, 0, size, true);
        queried = text.size();
        // A whole repaint has no record of what it touched, so the earlier steps can no longer
        // lead to this version.
        steps.clear();
    }
    std::optional<std::vector<DirtyRange>> since;
    if (base) since = touched_since(steps, *base, version);
    Highlights out;
    if (since) {
        out = runs_meeting(painted->bytes, text, merged_touching(std::move(*since), text));
        // A set base marks the answer as partial: its runs replace those in the answered ranges,
        // whereas without it the runs cover the whole text.
        out.base = base;
    } else {
        out = runs_of(painted->bytes, text);
    }
    out.queried = queried;
    std::lock_guard lock(entries_lock_);
    auto it = std::ranges::find(entries_, doc, &Entry::doc);
    Entry entry{doc, painted, std::move(steps), {}};
    if (it != entries_.end()) {
        // The entry is looked up again because the lock was released during painting: edits
        // recorded meanwhile have to be carried over, and the entry may have been dropped or
        // moved.
        entry.edits = std::move(it->edits);
        entries_.erase(it);
    }
    // Batches up to this version are already part of the painted bytes; later ones stay for the
    // next call.
    std::erase_if(entry.edits, [&](const auto& batch) { return batch.first <= version; });
    // Each colouring puts its document at the back, so the front holds the one coloured longest
    // ago.
    if (entries_.size() >= kCapacity) entries_.pop_front();
    entries_.push_back(std::move(entry));
    return out;
}

void HighlightCache::record_edits(std::uint32_t doc, std::uint32_t version,
                                  std::span<const TSInputEdit> edits) {
    // Edits of a document nobody colours again are not kept without end.
    constexpr std::size_t kMaxBatches = 1'000;
    // `version` is the one the edits lead to, and the chain in `highlight` relies on each version
    // having its batch. A document without an entry is ignored, as its first colouring paints
    // everything anyway.
    std::lock_guard lock(entries_lock_);
    auto it = std::ranges::find(entries_, doc, &Entry::doc);
    if (it == entries_.end()) return;
    // Dropping the batches leaves a gap in the versions, so the next colouring paints the whole
    // text instead of moving the bytes.
    if (it->edits.size() >= kMaxBatches) it->edits.clear();
    it->edits.emplace_back(version, std::vector<TSInputEdit>(edits.begin(), edits.end()));
}

std::optional<Highlights> highlight_text(Highlighters& highlighters, std::string_view grammar,
                                         std::string_view text) {
    // Colours a text that belongs to no cached document. No value means that the grammar has no
    // usable highlighter or that the parse failed, which differs from an answer without runs.
    auto highlighter = highlighters.get(grammar);
    if (!highlighter) return std::nullopt;
    auto tree = parse_whole_text(highlighter->language, text);
    if (!tree) return std::nullopt;
    return highlight_tree(*highlighter, **tree, text);
}

}  // namespace tarnwick::editor::syntax
