// One walk over a subtree with a tree cursor, in pre-order, so a tree as deep as the text is long
// needs no stack of calls. `enter(node, cursor)` answers whether to go below the node; `leave(node)`
// follows, after its children, every node that was entered so.
#pragma once

#include <tree_sitter/api.h>

namespace tarnwick::editor::syntax {

class TreeCursor {
public:
    explicit TreeCursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
    ~TreeCursor() { ts_tree_cursor_delete(&cursor_); }
    TreeCursor(const TreeCursor&) = delete;
    TreeCursor& operator=(const TreeCursor&) = delete;
    TSTreeCursor* get() { return &cursor_; }
    TSNode node() const { return ts_tree_cursor_current_node(&cursor_); }

private:
    TSTreeCursor cursor_;
};

template <class Enter, class Leave>
void walk_tree(TSNode top, Enter&& enter, Leave&& leave) {
    TreeCursor cursor(top);
    TSTreeCursor* c = cursor.get();
    bool down = enter(top, *c);
    if (!down) return;
    while (true) {
        if (down) {
            if (ts_tree_cursor_goto_first_child(c)) {
                down = enter(cursor.node(), *c);
                continue;
            }
            leave(cursor.node());
        }
        // The cursor cannot climb above `top`, which ends the walk.
        while (!ts_tree_cursor_goto_next_sibling(c)) {
            if (!ts_tree_cursor_goto_parent(c)) return;
            leave(cursor.node());
        }
        down = enter(cursor.node(), *c);
    }
}

template <class Enter>
void walk_tree(TSNode top, Enter&& enter) {
    walk_tree(top, enter, [](TSNode) {});
}

}  // namespace tarnwick::editor::syntax
