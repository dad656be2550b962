// What the syntax layer keeps for the editor's whole life: the tree cache, the highlighters and the
// documents' last colourings.
#pragma once

#include "editor/syntax/highlight.h"
#include "editor/syntax/tree_cache.h"

namespace tarnwick::editor::syntax {

struct SyntaxState {
    SyntaxTreeCache trees;
    Highlighters highlighters;
    HighlightCache colourings;
};

}  // namespace tarnwick::editor::syntax
