/*
 * Turns a grammar's highlight query and a syntax tree into coloured ranges of UTF-16 offsets. A
 * query is compiled once into a Highlighter, whose two tables answer, by capture id, what to paint
 * and, by pattern index, which extra checks a match must pass. For a text, each accepted capture
 * becomes a byte span, the spans are painted longest first into one byte per text byte, and runs
 * of equal paint are read back as triples. The tree must come from the very text passed beside it,
 * since its byte offsets index that text directly. Highlighters holds the only state shared
 * between calls, under its own lock.
 */
#include "editor/syntax/highlight.h"

#include <algorithm>
#include <utility>

#include "core/error_log.h"
#include "core/utf8.h"
#include "editor/syntax/line_index.h"
#include "editor/syntax/linked.h"

namespace tarnwick::editor::syntax {
namespace {

using K = HighlightKind;
// The kind here is only a filler: highlight_tree looks at `clear` first and then stores paint 0,
// so nothing turns into a keyword through this value.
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

// `published` sends highlight_query_text to the query that comes with the linked grammar; the
// names hcl and gdscript are answered before it is read. `earlier_wins` has to match the way the
// query was written, as it decides which of two patterns on the same node shows.
struct GrammarHighlight {
    std::string_view grammar;
    bool published;
    bool earlier_wins;
};
// A name must stand here to be highlighted at all: has_highlighter looks nowhere else, and
// Highlighters::get returns at once for other names.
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

// Pattern order carries meaning, since for this grammar the later of two patterns on one node
// wins. The general `(identifier) @variable` therefore comes first and the narrower rules follow:
// MAX_HP is painted variable by the first pattern and then constant by the upper-case one. A
// general rule moved to the end would paint over the narrow ones.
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

// The pointer leads into the constant table, so it stays valid for the program's life; null means
// the grammar has no record.
const GrammarHighlight* highlighted(std::string_view grammar) {
    auto it = std::ranges::find(kHighlighted, grammar, &GrammarHighlight::grammar);
    return it == kHighlighted.end() ? nullptr : &*it;
}

// The first half of build_highlighter's message, which then adds the place in the query, as in
// "unknown field at byte 120".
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

// One capture on its way to being painted, with byte offsets into the text. `length` and `order`
// are the sort keys: longer spans are painted first, and among equal lengths the lower `order` is,
// so what is painted last stays visible.
struct Span {
    std::uint64_t length;
    std::int64_t order;
    std::uint32_t start, end;
    std::uint8_t paint;  // kind + 1, or 0 to clear
};

// Steps by whole characters, because white space outside ASCII takes several bytes and can't be
// told from a single one.
bool only_white_space(std::string_view run) {
    for (std::size_t at = 0; at < run.size();) {
        const auto unit = app::decode_utf8(run.substr(at));
        if (!app::is_unicode_whitespace(unit.code_point)) return false;
        at += unit.length;
    }
    return true;
}

// UTF-8 continuation bytes have the top bits 10. In "é", bytes C3 A9, offset 1 is inside the
// character and offset 0 is not. The end of the text counts as a boundary, so a run reaching it is
// kept.
bool inside_character(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

}  // namespace

// Returns the effect by value, so the name may belong to a query that is later freed. An empty
// result makes highlight_tree skip the capture, which leaves the paint beneath it as it was; that
// differs from a clear.
std::optional<CaptureEffect> capture_kind(std::string_view name) {
    if (name.starts_with('_')) return std::nullopt;
    while (true) {
        for (const auto& [capture, effect] : kCaptures)
            if (capture == name) return effect;
        // "punctuation.bracket" has no entry, so it is cut to "punctuation" and found on the
        // second round. "function.definition" matches whole on the first round and never falls
        // back to "function", which has another kind.
        const auto dot = name.rfind('.');
        if (dot == std::string_view::npos) return std::nullopt;
        name = name.substr(0, dot);
    }
}

bool has_highlighter(std::string_view grammar) { return highlighted(grammar) != nullptr; }

std::string_view highlight_query_text(std::string_view grammar) {
    const auto* record = highlighted(grammar);
    if (!record) return {};
    if (grammar == "hcl") return kHclQuery;
    if (grammar == "gdscript") return kGdscriptQuery;
    const auto* linked = linked_grammar(grammar);
    return record->published && linked ? linked->published_highlights : std::string_view();
}

// Both tables are filled in the order of the query's own ids, one entry for each capture and each
// pattern, even where a capture paints nothing. highlight_tree indexes them with the ids of a
// match and without a range check, so no entry may be skipped.
std::expected<std::unique_ptr<Highlighter>, std::string> build_highlighter(std::string_view grammar,
                                                                           const TSLanguage* language) {
    const auto source = highlight_query_text(grammar);
    if (language == nullptr) return std::unexpected(std::string("no grammar is linked"));
    std::uint32_t offset = 0;
    TSQueryError error = TSQueryErrorNone;
    // On failure `offset` is the byte in the query text where compiling stopped, not a place in a
    // document.
    Query query(
        ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()), &offset, &error));
    if (!query)
        return std::unexpected(std::string(query_error_name(error)) + " at byte " + std::to_string(offset));
    auto out = std::make_unique<Highlighter>();
    out->language = language;
    for (std::uint32_t i = 0, n = ts_query_capture_count(query.get()); i < n; ++i) {
        std::uint32_t length = 0;
        const char* name = ts_query_capture_name_for_id(query.get(), i, &length);
        out->captures.push_back(capture_kind(std::string_view(name, length)));
    }
    // The runtime compiles predicates such as `#lua-match?` but leaves their evaluation to the
    // caller, so they are gathered here for match_passes. One pattern whose checks can't be built
    // fails the whole highlighter.
    for (std::uint32_t i = 0, n = ts_query_pattern_count(query.get()); i < n; ++i) {
        auto checks = pattern_checks(*query, i);
        if (!checks) return std::unexpected(checks.error());
        out->patterns.push_back(std::move(*checks));
    }
    const auto* record = highlighted(grammar);
    out->earlier_wins = record && record->earlier_wins;
    // Moved last, because both loops above still read from the query.
    out->query = std::move(query);
    return out;
}

// The lock is held while the query compiles, so two threads asking for the same grammar don't both
// build it; a request for another grammar waits as well. The shared pointer keeps a highlighter
// alive for a caller that has left the lock.
std::shared_ptr<const Highlighter> Highlighters::get(std::string_view grammar) {
    if (!has_highlighter(grammar)) return nullptr;
    std::lock_guard lock(lock_);
    // A stored null counts as found, which is what keeps a failed grammar from being compiled
    // again at each request.
    if (auto it = built_.find(grammar); it != built_.end()) return it->second;
    const auto* linked = linked_grammar(grammar);
    std::shared_ptr<const Highlighter> highlighter;
    if (linked) {
        auto built = build_highlighter(grammar, linked->language());
        if (built)
            highlighter = std::move(*built);
        else
            app::log_error("[language] the highlights of " + std::string(grammar) +
                           " do not compile: " + built.error());
    }
    // Reached on failure too, with a null highlighter.
    built_.emplace(std::string(grammar), highlighter);
    return highlighter;
}

// Works in three passes: collect the spans, paint them in order of length, then read the runs
// back. Nodes of a tree nest, so painting longest first lets an inner node cover the part of the
// outer one it occupies, while the rest keeps the outer colour.
Highlights highlight_tree(const Highlighter& highlighter, const TSTree& tree, std::string_view text) {
    std::vector<Span> spans;
    QueryCursor cursor(ts_query_cursor_new());
    // The runtime keeps a match's start depth in 16 bits: deeper starts wrap and the cursor's work
    // grows without bound, so matches start no deeper than this (what lies deeper is not coloured).
    ts_query_cursor_set_max_start_depth(cursor.get(), kMaxHighlightStartDepth);
    ts_query_cursor_exec(cursor.get(), highlighter.query.get(), ts_tree_root_node(&tree));
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor.get(), &match)) {
        if (!match_passes(highlighter.patterns[match.pattern_index], match, text)) continue;
        const std::int64_t pattern = match.pattern_index;
        // `~` reverses the order and keeps it distinct: patterns 0 and 3 become -1 and -4, so
        // pattern 3 is painted first and pattern 0 over it.
        const std::int64_t order = highlighter.earlier_wins ? ~pattern : pattern;
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            const auto& effect = highlighter.captures[match.captures[i].index];
            if (!effect) continue;
            const auto start = ts_node_start_byte(match.captures[i].node);
            // Cut to the text so that painting stays inside the buffer. Nodes of no width, and
            // nodes that start at or after the end, then fall out at the next check.
            const auto end = std::min<std::size_t>(ts_node_end_byte(match.captures[i].node), text.size());
            if (end <= start) continue;
            spans.push_back(
                {end - start, order, start, static_cast<std::uint32_t>(end),
                 static_cast<std::uint8_t>(effect->clear ? 0 : static_cast<int>(effect->kind) + 1)});
        }
    }
    // The sort is stable, so spans equal in length and order keep the order in which the cursor
    // delivered them, and the result is the same on every run.
    std::ranges::stable_sort(spans, [](const Span& a, const Span& b) {
        if (a.length != b.length) return a.length > b.length;
        return a.order < b.order;
    });
    // One entry for each byte, not each character; 0 means uncoloured, whether nothing was painted
    // there or a clear removed it.
    std::vector<std::uint8_t> painted(text.size(), 0);
    for (const auto& span : spans)
        std::fill(painted.begin() + span.start, painted.begin() + span.end, span.paint);

    Highlights out;
    out.kinds.assign(kHighlightKindNames.begin(), kHighlightKindNames.end());
    // The UTF-16 offset is carried along as the runs go by in text order.
    std::size_t counted = 0;
    std::uint32_t units = 0;
    // Only moves forward, so the offsets asked for must not decrease. This makes the whole
    // conversion one pass over the text instead of a count from the start for each run.
    auto units_at = [&](std::size_t byte) {
        while (counted < byte) {
            const auto [length, width] = utf8_step(text, counted);
            counted += length;
            units += width;
        }
        return units;
    };
    // Neighbouring spans of the same kind merge into one run here. In "é = 1" with only the number
    // painted, the run covers bytes 5 to 6; é is two bytes but one unit, so the triple is (4, 5,
    // 6), the last being the index of "number" in `kinds`.
    for (std::size_t start = 0; start < painted.size();) {
        const auto value = painted[start];
        std::size_t end = start + 1;
        while (end < painted.size() && painted[end] == value) ++end;
        // A run that starts or ends within a character is dropped, since it has no UTF-16 offset
        // of its own and would push `counted` past the byte asked for.
        if (value != 0 && !inside_character(text, start) && !inside_character(text, end) &&
            !only_white_space(text.substr(start, end - start))) {
            const auto from = units_at(start);
            const auto to = units_at(end);
            out.data.insert(out.data.end(), {from, to, static_cast<std::uint32_t>(value - 1)});
        }
        start = end;
    }
    return out;
}

// Parses with the language stored in the highlighter, so the tree's node kinds are those the query
// was compiled against.
std::optional<Highlights> highlight_text(Highlighters& highlighters, std::string_view grammar,
                                         std::string_view text) {
    auto highlighter = highlighters.get(grammar);
    if (!highlighter) return std::nullopt;
    auto tree = parse_whole_text(highlighter->language, text);
    if (!tree) return std::nullopt;
    return highlight_tree(*highlighter, **tree, text);
}

}  // namespace tarnwick::editor::syntax
