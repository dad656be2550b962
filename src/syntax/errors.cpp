/*
 * Derives a grammar's feature flags from which of its rule tables are filled, gathers the broken
 * places of a tree in one walk that skips intact parts, and writes both as JSON, leaving an absent
 * optional key out instead of writing null.
 */
#include "syntax/errors.h"

#include "syntax/walk.h"

namespace tarnwick::editor::syntax {

nlohmann::ordered_json to_json(const SyntaxSupport& support) {
    nlohmann::ordered_json out;
    if (support.grammar) out["grammar"] = *support.grammar;
    out["folding"] = support.folding;
    out["outline"] = support.outline;
    out["selection"] = support.selection;
    out["locals"] = support.locals;
    return out;
}

SyntaxSupport syntax_support_of(const SyntaxGrammar* grammar) {
    SyntaxSupport support;
    if (grammar == nullptr) return support;
    support.grammar = std::string(grammar->name);
    // The html row has neither outline rules nor locals, so it reports false for both and true for
    // selection.
    support.outline = !grammar->outline_rules.empty();
    support.selection = true;
    support.locals = grammar->locals_rules != nullptr;
    return support;
}

nlohmann::ordered_json to_json(const SyntaxErrorItem& item) {
    nlohmann::ordered_json out;
    out["range"] = to_json(item.range);
    out["message"] = item.message;
    out["missing"] = item.missing;
    if (item.expected) out["expected"] = *item.expected;
    return out;
}

void collect_syntax_errors(const SyntaxContext& context, TSNode node, std::vector<SyntaxErrorItem>& out) {
    walk_tree(node, [&](TSNode at, const TSTreeCursor&) {
        if (!ts_node_has_error(at)) return false;
        // A missing node covers no text: for an absent `;` the range is empty and the message
        // names the `;`.
        if (ts_node_is_missing(at)) {
            const std::string kind = ts_node_type(at);
            out.push_back({"missing `" + kind + "`", kind, range_of(context.index, at), true});
            return false;
        }
        if (ts_node_is_error(at)) {
            out.push_back({"unexpected syntax", std::nullopt, range_of(context.index, at), false});
            return false;
        }
        return true;
    });
}

}  // namespace tarnwick::editor::syntax
