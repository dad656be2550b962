/*
 * Derives folds and nested selection ranges from a document's tree, and region folds from its
 * lines alone. Range queries take the path from the root to the node at a position and read it
 * from the inside out, dropping repeats so that each step widens. Folds come from a walk over the
 * tree or from paired marker comments, and both kinds pass through the same sort, which leaves one
 * fold per starting line. Lines are counted from zero throughout.
 */
#include "syntax/structure.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>

#include "core/utf8.h"
#include "syntax/walk.h"

namespace tarnwick::editor::syntax {
namespace {

using namespace std::string_view_literals;

bool is_declaration_kind(const SyntaxGrammar& grammar, std::string_view kind) {
    for (const auto& rule : grammar.outline_rules)
        if (rule.kind == kind) return true;
    return false;
}

// One decoded character; a broken byte counts as one character of its own.
app::Utf8Unit next_char(std::string_view text) {
    auto unit = app::decode_utf8(text);
    // A length of at least one lets callers cut the character off and be sure to advance.
    if (unit.length == 0) unit = {U'\uFFFD', 1, false};
    return unit;
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        const auto unit = next_char(text);
        if (!app::is_unicode_whitespace(unit.code_point)) break;
        text.remove_prefix(unit.length);
    }
    return text;
}

// A letter or digit in the Unicode sense, or "_".
bool is_word_char(char32_t c) {
    if (c == U'_') return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// `word` at the start of the text as a whole word.
bool starts_with_word(std::string_view text, std::string_view word) {
    if (!text.starts_with(word)) return false;
    const auto rest = text.substr(word.size());
    // The character after the word decides: "region Foo" and "region" match, "regional" does not.
    return rest.empty() || !is_word_char(next_char(rest).code_point);
}

enum class Marker { none, start, end };

// Strips the comment opener, then an optional "#", and tests the word that is left. "// #region
// Setup" loses "//", the space and "#", and "region" makes it a start. In "#region" the "#" is
// itself the opener. A line without one of these openers is never a marker, even if it begins with
// the word.
Marker region_marker(std::string_view line) {
    auto text = trim_start(line);
    if (text.empty()) return Marker::none;
    std::size_t opener = 0;
    if (text.starts_with("<!--"sv)) {
        opener = 4;
    } else if (text.starts_with("//"sv) || text.starts_with("/*"sv) || text.starts_with("--"sv)) {
        opener = 2;
    } else if ("#%'*;"sv.find(text.front()) != std::string_view::npos) {
        opener = 1;
    } else {
        return Marker::none;
    }
    text = trim_start(text.substr(opener));
    if (text.starts_with('#')) text = trim_start(text.substr(1));
    if (starts_with_word(text, "endregion"sv) || text.starts_with("</editor-fold"sv)) return Marker::end;
    if (starts_with_word(text, "region"sv) || text.starts_with("<editor-fold"sv)) return Marker::start;
    return Marker::none;
}

// A block's last line that does nothing but close it, so the fold leaves it visible.
bool only_closes(std::string_view line) {
    line = app::trim_unicode_space(line);
    // A blank last line closes nothing and stays in the fold.
    if (line.empty()) return false;
    // Takes any mix of closing punctuation, such as "});".
    if (line.find_first_not_of(")],;}"sv) == std::string_view::npos) return true;
    for (const auto word : {"fi"sv, "end"sv, "done"sv, "esac"sv, "end)"sv, "end;"sv})
        if (line == word) return true;
    // Exactly one closing tag: "</div>" passes, "</li></ul>" does not.
    return line.starts_with("</"sv) && line.ends_with('>') && std::ranges::count(line, '<') == 1;
}

std::string_view line_text(const LineIndex& index, std::uint32_t line) {
    const std::string_view text = index.text;
    if (line >= index.line_starts.size()) return {};
    const std::size_t start = index.line_starts[line];
    const std::size_t end =
        line + 1 < index.line_starts.size() ? index.line_starts[line + 1] - 1 : text.size();
    return text.substr(start, end - start);
}

}  // namespace

nlohmann::ordered_json to_json(const KindRange& range) {
    nlohmann::ordered_json out;
    out["kind"] = range.kind;
    out["range"] = to_json(range.range);
    return out;
}

std::string folds_json(const std::vector<FoldRange>& folds) {
    std::string out = "[";
    for (const auto& fold : folds) {
        if (out.size() > 1) out += ',';
        out += R"({"startLine":)" + std::to_string(fold.start_line) + R"(,"endLine":)" +
               std::to_string(fold.end_line);
        // A plain block fold has no kind, and the key is then left out.
        if (fold.kind)
            out += *fold.kind == FoldKind::comment ? R"(,"kind":"comment")" : R"(,"kind":"region")";
        out += '}';
    }
    out += ']';
    return out;
}

std::vector<TSNode> path_from_root(TSNode root, TSNode node) {
    // Down from the root rather than up by parents: each step up would search from the root again.
    std::vector<TSNode> path{root};
    while (!ts_node_eq(path.back(), node)) {
        const auto next = ts_node_child_with_descendant(path.back(), node);
        // Stops when no child leads on to the node, or when the step makes no progress, which
        // would otherwise loop forever. The path then ends short of the node but still holds the
        // root, and callers count on it not being empty.
        if (ts_node_is_null(next) || ts_node_eq(next, path.back())) break;
        path.push_back(next);
    }
    return path;
}

std::vector<KindRange> structural_ranges_at(const SyntaxContext& context, std::uint32_t byte) {
    std::vector<KindRange> out;
    const auto root = context.root();
    const auto at = ts_node_descendant_for_byte_range(root, byte, byte);
    if (ts_node_is_null(at)) return out;
    const auto path = path_from_root(root, at);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const std::string_view kind = ts_node_type(*it);
        if (!has_kind(context.grammar->block_kinds, kind) && !is_declaration_kind(*context.grammar, kind))
            continue;
        const auto range = range_of(context.index, *it);
        // Nested nodes often cover the same text; the inner one came first, so its kind is kept.
        if (!out.empty() && out.back().range == range) continue;
        out.push_back({std::string(kind), range});
    }
    return out;
}

std::vector<OffsetRange> enclosing_ranges(const SyntaxContext& context, std::uint32_t offset) {
    const auto byte = utf16_to_byte(context.index, offset);
    const auto root = context.root();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
    const auto at = ts_node_descendant_for_byte_range(root, byte, byte);
    if (!ts_node_is_null(at)) {
        const auto path = path_from_root(root, at);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const std::pair range{ts_node_start_byte(*it), ts_node_end_byte(*it)};
            // A range is kept only if it contains the last one and differs from it, so each step
            // of an expanding selection grows.
            if (kept.empty() || (range.first <= kept.back().first && range.second >= kept.back().second &&
                                 range != kept.back()))
                kept.push_back(range);
        }
    }
    // The root may begin after leading white space, so the full text is added as the outermost
    // range unless it is already there.
    const std::pair whole{0u, static_cast<std::uint32_t>(context.text.size())};
    if (kept.empty() || kept.back() != whole) kept.push_back(whole);
    // Starts move back and ends forward from one range to the next: count only the stretch between.
    NearbyPositions starts(context.index), ends(context.index);
    auto units = [&context](std::pair<std::uint32_t, std::uint32_t> position) {
        // A line's starting offset plus the column, both in UTF-16 units: column 4 on a line that
        // starts at 10 gives 14.
        return context.index.utf16_line_starts[position.first] + position.second;
    };
    std::vector<OffsetRange> out;
    out.reserve(kept.size());
    for (const auto& [start, end] : kept) out.push_back({units(starts.at(start)), units(ends.at(end))});
    return out;
}

std::vector<FoldRange> syntax_folds(const SyntaxContext& context) {
    std::vector<FoldRange> folds;
    const auto& grammar = *context.grammar;
    walk_tree(context.root(), [&](TSNode node, const TSTreeCursor&) {
        const auto start_point = ts_node_start_point(node);
        const auto end_point = ts_node_end_point(node);
        // Nothing on one line folds, and neither does anything inside it.
        if (start_point.row >= end_point.row) return false;
        if (!ts_node_is_named(node)) return true;
        const std::uint32_t start = start_point.row;
        // A node that ends at column 0 stops just after a line break, so its last line is the row
        // before: an end at row 6, column 0 gives 5. The row is at least 1 here, because it lies
        // below the start.
        std::uint32_t end = end_point.column == 0 ? end_point.row - 1 : end_point.row;
        const std::string_view kind = ts_node_type(node);
        if (has_kind(grammar.block_kinds, kind)) {
            // A block from 5 to 9 whose last line is "}" folds to 8, leaving the brace visible.
            // One from 5 to 6 shrinks to a single line and is dropped by the next test.
            if (start < end && only_closes(line_text(context.index, end))) --end;
            if (start < end) folds.push_back({start, end, std::nullopt});
        } else if (has_kind(grammar.comment_kinds, kind) && start < end) {
            folds.push_back({start, end, FoldKind::comment});
        }
        return true;
    });
    return sort_folds(std::move(folds));
}

std::vector<FoldRange> region_folds(std::string_view text) {
    std::vector<FoldRange> folds;
    std::vector<std::uint32_t> open;
    std::uint32_t line = 0;
    // The bound includes the text's size, so an empty last line is visited too; the step past
    // `end` then ends the loop.
    for (std::size_t at = 0; at <= text.size(); ++line) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        switch (region_marker(text.substr(at, end - at))) {
            case Marker::start:
                open.push_back(line);
                break;
            case Marker::end:
                // An end marker closes the nearest open start, so regions nest. An end without a
                // start is ignored, and a start never closed gives no fold.
                if (!open.empty()) {
                    folds.push_back({open.back(), line, FoldKind::region});
                    open.pop_back();
                }
                break;
            case Marker::none:
                break;
        }
        at = end + 1;
    }
    return sort_folds(std::move(folds));
}

std::vector<FoldRange> sort_folds(std::vector<FoldRange> folds) {
    // By starting line, the longest first, so that dropping repeats keeps the widest fold of each
    // line: of 3 to 5 and 3 to 9, the second stays. The sort is stable, so between two folds with
    // equal lines the one listed first survives, along with its kind.
    std::ranges::stable_sort(folds, [](const FoldRange& a, const FoldRange& b) {
        return a.start_line != b.start_line ? a.start_line < b.start_line : a.end_line > b.end_line;
    });
    const auto [first, last] = std::ranges::unique(
        folds, [](const FoldRange& a, const FoldRange& b) { return a.start_line == b.start_line; });
    folds.erase(first, last);
    return folds;
}

}  // namespace tarnwick::editor::syntax
