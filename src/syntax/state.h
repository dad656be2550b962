// What the syntax layer keeps for the editor's whole life: the tree cache, the highlighters and the
// documents' last colourings.
#pragma once

#include "syntax/highlight.h"
#include "syntax/tree_cache.h"

namespace tarnwick::editor::syntax {

struct SyntaxState {
    SyntaxTreeCache trees;
    Highlighters highlighters;
    HighlightCache colourings;
};

}  // namespace tarnwick::editor::syntax
