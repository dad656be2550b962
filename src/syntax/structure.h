// The structure around a position and the foldable lines of a document: the enclosing blocks and
// declarations of an offset, the chain that extend-selection walks out to the whole document, the
// folds of syntax blocks and multi-line comments, and the region markers that fold in any text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "syntax/context.h"

namespace tarnwick::editor::syntax {

struct KindRange {
    std::string kind;
    SyntaxRange range;
};
// {kind, range}
nlohmann::ordered_json to_json(const KindRange& range);

// From the smallest node at the byte out to the root: the block kinds and the outline's declaration
// kinds, innermost first, none twice with one range.
std::vector<KindRange> structural_ranges_at(const SyntaxContext& context, std::uint32_t byte);
// From the smallest node at the UTF-16 offset out, each range strictly holding the one before it;
// the last is the whole document.
std::vector<OffsetRange> enclosing_ranges(const SyntaxContext& context, std::uint32_t offset);

enum class FoldKind : std::uint8_t { comment, region };
struct FoldRange {
    // Zero-based; the start line stays visible, the end line is the last one hidden.
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
    std::optional<FoldKind> kind;
    friend bool operator==(const FoldRange&, const FoldRange&) = default;
};
// [{startLine, endLine, kind ("comment" or "region", only with one)}], written as text: a deep
// document has a fold a line.
std::string folds_json(const std::vector<FoldRange>& folds);

// Blocks (ending a line early when their last line only closes them) and multi-line comments.
std::vector<FoldRange> syntax_folds(const SyntaxContext& context);
// "#region"/"#endregion" (and "<editor-fold>") markers after a comment opener, paired innermost first.
std::vector<FoldRange> region_folds(std::string_view text);
// By start line, the furthest-reaching first, then one fold per start line.
std::vector<FoldRange> sort_folds(std::vector<FoldRange> folds);

// The nodes from the root down to `node`, the root first.
std::vector<TSNode> path_from_root(TSNode root, TSNode node);

}  // namespace tarnwick::editor::syntax
