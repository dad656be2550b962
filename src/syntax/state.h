// What the syntax layer keeps for the editor's whole life: the tree cache, the highlighters, the
// documents' last colourings and their last outlines and folds.
#pragma once

#include "syntax/answer_cache.h"
#include "syntax/highlight.h"
#include "syntax/tree_cache.h"

namespace tarnwick::editor::syntax {

struct SyntaxState {
    SyntaxTreeCache trees;
    Highlighters highlighters;
    HighlightCache colourings;
    AnswerCache answers;
};

}  // namespace tarnwick::editor::syntax
