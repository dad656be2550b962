// The 17 grammars that carry syntax features, each with the node kinds the features look for, and
// the choice of a grammar for a document from its language id and its path.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include <tree_sitter/api.h>

namespace tarnwick::editor::syntax {

using KindList = std::span<const std::string_view>;

struct SyntaxGrammar {
    std::string_view name;
    const TSLanguage* (*language)();
    KindList block_kinds;
    KindList comment_kinds;
    KindList string_kinds;
    KindList number_kinds;
    KindList identifier_kinds;
};

std::span<const SyntaxGrammar> syntax_grammars();
// Exact and case-sensitive.
const SyntaxGrammar* grammar_by_name(std::string_view name);
// The language id after its aliases ("sh" is bash, "typescriptreact" tsx, …), else the file's
// extension; the id wins over the extension.
const SyntaxGrammar* grammar_for_language_id(std::string_view language_id,
                                             const std::optional<std::filesystem::path>& path);

}  // namespace tarnwick::editor::syntax
