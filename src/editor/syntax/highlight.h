// Highlighting from a grammar's highlight query: the 24 kinds, the capture names that map to them,
// one compiled highlighter per grammar for the life of the program, and the painting that resolves
// overlapping captures into one kind per character.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/syntax/predicates.h"
#include "editor/syntax/runtime.h"

namespace tarnwick::editor::syntax {

enum class HighlightKind : std::uint8_t {
    keyword,
    string,
    string_special,
    escape,
    regexp,
    atom,
    number,
    constant,
    comment,
    doc_comment,
    function,
    function_call,
    builtin,
    type,
    namespace_,
    variable,
    self_variable,
    property,
    attribute,
    macro,
    label,
    tag,
    operator_,
    punctuation
};
inline constexpr std::array<std::string_view, 24> kHighlightKindNames{
    "keyword",   "string",   "stringSpecial", "escape",     "regexp",       "atom",
    "number",    "constant", "comment",       "docComment", "function",     "functionCall",
    "builtin",   "type",     "namespace",     "variable",   "selfVariable", "property",
    "attribute", "macro",    "label",         "tag",        "operator",     "punctuation"};

// What a capture does: paint a kind, or clear what longer captures painted.
struct CaptureEffect {
    bool clear = false;
    HighlightKind kind = HighlightKind::keyword;
    friend bool operator==(const CaptureEffect&, const CaptureEffect&) = default;
};
// By the table, dropping the last ".part" until a name matches; none for "_x" and unknown names.
std::optional<CaptureEffect> capture_kind(std::string_view name);

// The eight grammars with a highlight query.
bool has_highlighter(std::string_view grammar);
// The query the program uses for the grammar: its package's, or our own for hcl, gdscript and
// graphql; empty for the others.
std::string_view highlight_query_text(std::string_view grammar);

struct Highlighter {
    const TSLanguage* language = nullptr;
    Query query;
    std::vector<std::optional<CaptureEffect>> captures;
    std::vector<PatternChecks> patterns;
    // Among captures of one range the earlier pattern wins (rust, nix).
    bool earlier_wins = false;
};

// The query compiled against the language, or what failed.
std::expected<std::unique_ptr<Highlighter>, std::string> build_highlighter(std::string_view grammar,
                                                                           const TSLanguage* language);

// One highlighter per grammar, built on first use; a grammar whose query fails is logged once and
// stays without one.
class Highlighters {
public:
    std::shared_ptr<const Highlighter> get(std::string_view grammar);

private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<const Highlighter>, std::less<>> built_;
};

// Nodes nested deeper than this are not coloured.
inline constexpr std::uint32_t kMaxHighlightStartDepth = 50'000;

struct Highlights {
    std::vector<std::string_view> kinds;
    // Triples (start, end, kind) in UTF-16 units, ascending, not overlapping.
    std::vector<std::uint32_t> data;
};
Highlights highlight_tree(const Highlighter& highlighter, const TSTree& tree, std::string_view text);
// A fresh parse of the text; none without a highlighter or a tree.
std::optional<Highlights> highlight_text(Highlighters& highlighters, std::string_view grammar,
                                         std::string_view text);

}  // namespace tarnwick::editor::syntax
