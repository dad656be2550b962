// Highlighting from a grammar's highlight query: the 24 kinds, the capture names that map to them,
// one compiled highlighter per grammar for the life of the program, and the painting that resolves
// overlapping captures into one kind per character.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/predicates.h"
#include "syntax/runtime.h"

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
    // Every pattern starts at one node other than the tree's root, so what it matches lies inside one
    // top-level node: a document's colouring can be repainted a part at a time.
    bool local = false;
};

// The query compiled against the language, or what failed.
Result<std::unique_ptr<Highlighter>> build_highlighter(std::string_view grammar, const TSLanguage* language);

// Whether no pattern of the query (compiled from `source`) can start at the tree's root (of kind
// `root`, or an ERROR) or spread over siblings: then every match lies inside one of the root's children.
bool patterns_local(const TSQuery& query, std::string_view source, std::string_view root);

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
    // Set when the answer is what changed since the colouring of that version: `ranges` are pairs
    // (from, to) of this text in UTF-16 units, ascending, apart; the earlier colouring's runs, moved
    // with the edits since, that meet a range (its ends counted in) give way to `data`, which holds
    // every run of this colouring that meets one. Elsewhere the two colourings agree.
    std::optional<std::uint32_t> base;
    std::vector<std::uint32_t> ranges;
    // Bytes of the text the query ran over.
    std::size_t queried = 0;
};
Highlights highlight_tree(const Highlighter& highlighter, const TSTree& tree, std::string_view text);

// Each document's last colouring, kept so that its next version repaints only what changed: the
// ranges its edits touched and those where the tree's structure changed (the runtime's changed
// ranges between the edited old tree and the new one), each widened to the top-level nodes it meets
// (no pattern of a local highlighter reaches past one); the rest moves with the edits. The answer is
// the one `highlight_tree` gives. At most 8 documents, the least recently coloured going first; each
// document colours under a lock of its own (striped). The ranges each repaint touched are kept for
// the last kMaxSteps colourings, so a caller that holds one of them can be answered what changed.
class HighlightCache {
public:
    static constexpr std::size_t kCapacity = 8;
    static constexpr std::size_t kMaxSteps = 64;

    // The colouring of the document's text at that version, whose tree `tree` is; with `base`, the
    // version whose colouring the caller holds, only what changed since when that is known (the
    // answer's `base` says so), else the whole.
    Highlights highlight(std::uint32_t doc, std::uint32_t version, std::string_view grammar,
                         const Highlighter& highlighter, const TSTree& tree, std::string_view text,
                         std::optional<std::uint32_t> base = std::nullopt);
    // The edits, in order, that made `version` out of the version before it.
    void record_edits(std::uint32_t doc, std::uint32_t version, std::span<const TSInputEdit> edits);

private:
    struct Painted {
        std::string grammar;
        std::uint32_t version = 0;
        Tree tree;
        std::vector<std::uint8_t> bytes;  // kind + 1 per byte of the text, 0 where none
    };
    // One colouring made from the one before: the edits between them and the bytes (of `to`'s text,
    // both ends counted in) that were edited or painted again.
    struct Step {
        std::uint32_t from = 0, to = 0;
        std::vector<TSInputEdit> edits;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> touched;
    };
    struct Entry {
        std::uint32_t doc = 0;
        std::shared_ptr<Painted> painted;
        // The steps that led to `painted`, oldest first, each from the one before.
        std::deque<Step> steps;
        // The edits recorded since, by version.
        std::vector<std::pair<std::uint32_t, std::vector<TSInputEdit>>> edits;
    };
    std::mutex& document_lock(std::uint32_t doc) { return document_locks_[doc % document_locks_.size()]; }

    std::array<std::mutex, 32> document_locks_;
    std::mutex entries_lock_;
    std::deque<Entry> entries_;
};
// A fresh parse of the text; none without a highlighter or a tree.
std::optional<Highlights> highlight_text(Highlighters& highlighters, std::string_view grammar,
                                         std::string_view text);

}  // namespace tarnwick::editor::syntax
