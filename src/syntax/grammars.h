// The 17 grammars that carry syntax features, each with the node kinds the features look for, and
// the choice of a grammar for a document from its language id and its path.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include <tree_sitter/api.h>

#include "syntax/symbol.h"

namespace tarnwick::editor::syntax {

using KindList = std::span<const std::string_view>;

// Where an outline declaration's name comes from.
enum class NameSource : std::uint8_t {
    // The children in `fields`, those present joined with " for ".
    fields,
    first_named_child,
    // The node's own text up to its first "{" or line feed.
    header,
    // Down the "declarator" fields to the first name kind.
    declarator,
};

// One declaration kind of the outline. With a required field, the rule holds only for a node with a
// child there, of one of `allowed_kinds` when those are given.
struct OutlineRule {
    std::string_view kind;
    std::string_view required_field;
    KindList allowed_kinds;
    NameSource source = NameSource::fields;
    KindList fields;
    SymbolKind symbol = SymbolKind::function;
};

// A construct that defines a name: the identifier hangs under `field` of it (directly or through
// patterns; empty: anywhere); a hoisted definition belongs to the scope around the construct.
struct DefinitionRule {
    std::string_view kind;
    std::string_view field;
    bool hoisted = false;
};

struct LocalsRules {
    KindList scope_kinds;
    KindList pattern_kinds;
    KindList name_kinds;
    std::span<const DefinitionRule> definitions;
};

struct SyntaxGrammar {
    std::string_view name;
    const TSLanguage* (*language)();
    KindList block_kinds;
    std::span<const OutlineRule> outline_rules;
    KindList comment_kinds;
    KindList string_kinds;
    KindList number_kinds;
    KindList identifier_kinds;
    const LocalsRules* locals_rules = nullptr;
};

inline bool has_kind(KindList kinds, std::string_view kind) {
    for (const auto k : kinds)
        if (k == kind) return true;
    return false;
}

std::span<const SyntaxGrammar> syntax_grammars();
// Exact and case-sensitive.
const SyntaxGrammar* grammar_by_name(std::string_view name);
// The language id after its aliases ("sh" is bash, "typescriptreact" tsx, …), else the file's
// extension; the id wins over the extension.
const SyntaxGrammar* grammar_for_language_id(std::string_view language_id,
                                             const std::optional<std::filesystem::path>& path);

}  // namespace tarnwick::editor::syntax
