// What the syntax layer keeps for the editor's whole life: the tree cache and the highlighters.
#pragma once

#include "editor/syntax/highlight.h"
#include "editor/syntax/tree_cache.h"

namespace tarnwick::editor::syntax {

struct SyntaxState {
    SyntaxTreeCache trees;
    Highlighters highlighters;
};

}  // namespace tarnwick::editor::syntax
