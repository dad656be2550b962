// The grammars linked into the program (scripts/grammars.txt), each with the highlight query its
// package publishes (empty when it publishes none).
#pragma once

#include <span>
#include <string_view>

#include <tree_sitter/api.h>

namespace tarnwick::editor::syntax {

struct LinkedGrammar {
    std::string_view name;
    const TSLanguage* (*language)();
    std::string_view published_highlights;
};

std::span<const LinkedGrammar> linked_grammars();
const LinkedGrammar* linked_grammar(std::string_view name);

}  // namespace tarnwick::editor::syntax
