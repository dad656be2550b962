/*
 * A single walk over the syntax tree records the identifiers with the scope each sits in and, when
 * the grammar has locals rules, sorts them into definitions and uses. Definitions are gathered per
 * name and scope on the way, and uses are bound to them only after the walk, so a use may stand
 * before its definition. Without rules the entries keep the role `name` and have no binding.
 * locals_at and identifiers_named run a fresh analysis on each call and then filter its entries,
 * by text or by equal definition range.
 */
#include "syntax/locals.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "core/json_text.h"
#include "syntax/walk.h"

namespace tarnwick::editor::syntax {
namespace {

using namespace std::string_view_literals;

// A name under one of these fields of a pattern is a type, a value or an operand, not a binding.
constexpr std::array kNotBindingFields{"type"sv, "value"sv, "trait"sv, "index"sv, "object"sv, "condition"sv};

// One step of the path from the root to the node being visited. The walk pushes a frame on entry
// and pops it on leaving, so a node's parent is the frame just below its own.
struct Frame {
    TSNode node;
    // The field it hangs under in its parent; empty when none.
    std::string_view field;
    // The nearest scope at or above it; -1 when none.
    std::int32_t scope;
};

// A scope is known by its index in scopes_. It is pushed after its parent, so the parent's index
// is smaller and climbing through `parent` ends at -1.
struct Scope {
    ByteRange range;
    std::int32_t parent;
    std::string_view kind;
};

// A `var` belongs to the function around it, not to the block.
constexpr std::array kFunctionScopes{"program"sv,
                                     "function_declaration"sv,
                                     "function_expression"sv,
                                     "generator_function"sv,
                                     "generator_function_declaration"sv,
                                     "arrow_function"sv,
                                     "method_definition"sv};

ByteRange byte_range(TSNode node) { return {ts_node_start_byte(node), ts_node_end_byte(node)}; }

class Analysis {
public:
    Analysis(const SyntaxContext& context) : context_(context), rules_(context.grammar->locals_rules) {}

    // Good for one call per object: the entries are moved out at the end and the scopes are not
    // reset.
    std::vector<LocalEntry> run() {
        walk_tree(
            context_.root(),
            [this](TSNode node, const TSTreeCursor& cursor) {
                enter(node, cursor);
                return true;
            },
            [this](TSNode) { frames_.pop_back(); });
        if (rules_ != nullptr) resolve();
        return std::move(entries_);
    }

private:
    void enter(TSNode node, const TSTreeCursor& cursor) {
        const std::string_view kind = ts_node_type(node);
        const char* field = ts_tree_cursor_current_field_name(&cursor);
        std::int32_t scope = frames_.empty() ? -1 : frames_.back().scope;
        // The node's own frame gets the new scope, so its children see it, while the new scope's
        // parent is the one around the node.
        if (rules_ != nullptr && has_kind(rules_->scope_kinds, kind)) {
            scopes_.push_back({byte_range(node), scope, kind});
            scope = static_cast<std::int32_t>(scopes_.size() - 1);
        }
        // The field name is null for a child without a field, and a string_view must not be built
        // from null.
        frames_.push_back({node, field ? std::string_view(field) : std::string_view(), scope});
        const bool name_kind = rules_ != nullptr && has_kind(rules_->name_kinds, kind);
        if (!name_kind && !has_kind(context_.grammar->identifier_kinds, kind)) return;
        const auto range = byte_range(node);
        entries_.push_back({std::string(node_text(context_.text, node)), kind, range.start, range.end,
                            std::nullopt, std::nullopt, IdentifierRole::name});
        // Read from the parent's frame, so an identifier does not count as inside a scope it would
        // open itself. Pushed for names that cannot bind too, because resolve reads this list by
        // the entry's index.
        entry_scopes_.push_back(frames_.size() >= 2 ? frames_[frames_.size() - 2].scope : -1);
        if (!name_kind) return;
        // Has to come before define, which could otherwise turn `x = 1` after `global x` into a
        // local definition.
        if (redirect_outward()) return;
        define(entries_.back());
    }

    // A python `global` or `nonlocal` name: in its scope the name means the module's (or the
    // enclosing function's) binding, so neither it nor a later assignment there defines it.
    bool redirect_outward() {
        auto& entry = entries_.back();
        const auto scope = entry_scopes_.back();
        if (scope < 0) return false;
        if (frames_.size() >= 2) {
            const std::string_view parent = ts_node_type(frames_[frames_.size() - 2].node);
            if (parent == "global_statement"sv || parent == "nonlocal_statement"sv) {
                // Scope 0 is the first one the walk opened. `global x` in scope 3 stores target 0
                // under {3, x}, so a later `x = 1` directly in scope 3 becomes a reference that
                // resolve looks up from scope 0. A nonlocal name in a scope without a parent gets
                // -1 and stays unresolved.
                const auto target = parent == "global_statement"sv ? 0 : scopes_[scope].parent;
                outward_[{scope, node_name(entry)}] = target;
            }
        }
        // Finds the pair just stored as well, so the name in the statement is itself a reference.
        // The key holds the exact scope: earlier names in it and names in nested scopes are not
        // redirected.
        const auto found = outward_.find({scope, node_name(entry)});
        if (found == outward_.end()) return false;
        entry.role = IdentifierRole::reference;
        entry_scopes_.back() = found->second;
        return true;
    }

    // Whether the identifier on top of the frames defines its name, and where.
    void define(LocalEntry& entry) {
        // The role that remains on each early return below.
        entry.role = IdentifierRole::reference;
        std::size_t child = frames_.size() - 1;
        const DefinitionRule* rule = nullptr;
        // Climbs from the identifier until a rule fits. Given a rule for the `name` field of
        // variable_declarator and array_pattern as a pattern kind, `b` in `const [a, b] = v`
        // climbs through array_pattern to the declarator and is defined, while `v` hangs under
        // `value`, fits no rule and stays a reference.
        for (std::uint32_t levels = 0; child > 0 && rule == nullptr; ++levels) {
            const std::size_t parent = child - 1;
            const std::string_view kind = ts_node_type(frames_[parent].node);
            for (const auto& candidate : rules_->definitions)
                if (candidate.kind == kind &&
                    (candidate.field.empty() || candidate.field == frames_[child].field)) {
                    rule = &candidate;
                    break;
                }
            if (rule != nullptr) {
                child = parent;
                break;
            }
            // The rules were tried first, so the construct may still bind a name that lies below
            // kMaxPatternLevels pattern nodes.
            if (!has_kind(rules_->pattern_kinds, kind) ||
                std::ranges::find(kNotBindingFields, frames_[child].field) != kNotBindingFields.end() ||
                levels == kMaxPatternLevels)
                return;
            child = parent;
        }
        if (rule == nullptr) return;
        // `child` is now the construct; a hoisted name belongs to the scope around it.
        const std::size_t from = rule->hoisted ? child : frames_.size() - 1;
        // A hoisted name whose construct is the root has no scope around it and stays a reference.
        if (from == 0) return;
        // In `function f(a) {}`, with `f` hoisted and `a` not, `f` takes the scope around the
        // declaration although it sits inside the function's own, and `a` takes the function's.
        auto scope = frames_[from - 1].scope;
        // In a function, `if (c) { var x; }` skips the block's scope and puts `x` in the
        // function's. When no listed kind is met the scope ends at -1 and the name stays a
        // reference.
        if (rule->kind == "variable_declarator"sv && child > 0 &&
            ts_node_type(frames_[child - 1].node) == "variable_declaration"sv)
            while (scope >= 0 &&
                   std::ranges::find(kFunctionScopes, scopes_[scope].kind) == kFunctionScopes.end())
                scope = scopes_[scope].parent;
        if (scope < 0) return;
        const ByteRange own{entry.start, entry.end};
        entry.role = IdentifierRole::definition;
        entry.definition = own;
        entry.scope = scopes_[scope].range;
        // Names arrive in document order, so each list is sorted by start, which the binary search
        // in resolve needs.
        definitions_[node_name(entry)][scope].push_back(own);
    }

    // A view into the document text and not into entry.name: the map keys must stay valid while
    // entries_ grows and moves its strings.
    std::string_view node_name(const LocalEntry& entry) const {
        return std::string_view(context_.text).substr(entry.start, entry.end - entry.start);
    }

    void resolve() {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            auto& entry = entries_[i];
            if (entry.role != IdentifierRole::reference) continue;
            const auto named = definitions_.find(node_name(entry));
            if (named == definitions_.end()) continue;
            // Starts at the recorded scope, which redirect_outward may have moved outwards. The
            // nearest scope with a definition of the name wins, so inner definitions shadow outer
            // ones; with none, the entry stays unresolved.
            for (auto scope = entry_scopes_[i]; scope >= 0; scope = scopes_[scope].parent) {
                const auto group = named->second.find(scope);
                if (group == named->second.end()) continue;
                const auto& ranges = group->second;
                // The last to start at or before the use; a use before them all takes the first.
                auto after = std::ranges::upper_bound(ranges, entry.start, {}, &ByteRange::start);
                // With definitions at 10 and 40, a use at 25 takes 10, one at 50 takes 40 and one
                // at 5 takes 10. A group comes into being with its first range, so it is not empty
                // here.
                entry.definition = after == ranges.begin() ? ranges.front() : *(after - 1);
                entry.scope = scopes_[scope].range;
                break;
            }
        }
    }

    // Held by reference; the map keys point into its text, so it must outlive the analysis.
    const SyntaxContext& context_;
    // Null when the grammar has no locals rules; scopes_ then stays empty.
    const LocalsRules* rules_;
    std::vector<Frame> frames_;
    std::vector<Scope> scopes_;
    std::vector<LocalEntry> entries_;
    // The innermost scope above each entry's node.
    std::vector<std::int32_t> entry_scopes_;
    // Per name, per scope, the definitions in document order.
    std::unordered_map<std::string_view, std::unordered_map<std::int32_t, std::vector<ByteRange>>>
        definitions_;
    // Per scope, the names it declares `global` or `nonlocal`, with the scope they resolve from.
    std::map<std::pair<std::int32_t, std::string_view>, std::int32_t> outward_;
};

}  // namespace

std::string_view role_name(IdentifierRole role) {
    switch (role) {
        case IdentifierRole::definition:
            return "definition";
        case IdentifierRole::reference:
            return "reference";
        case IdentifierRole::name:
            return "name";
    }
    return "name";
}

std::vector<LocalEntry> analyse_locals(const SyntaxContext& context) { return Analysis(context).run(); }

// The second search lets a caret right behind a name find it: an entry from 4 to 7 answers for
// byte 7 unless another entry holds that byte. The pointer leads into `entries` and lasts only as
// long as that vector is unchanged.
const LocalEntry* entry_at(const std::vector<LocalEntry>& entries, std::uint32_t byte) {
    auto found = std::ranges::find_if(
        entries, [byte](const LocalEntry& e) { return e.start <= byte && byte < e.end; });
    if (found == entries.end())
        found = std::ranges::find_if(
            entries, [byte](const LocalEntry& e) { return e.start <= byte && byte <= e.end; });
    return found == entries.end() ? nullptr : &*found;
}

// Two empty definitions compare equal, which is what groups unresolved names of one text. A
// selected use appears in its own result.
std::vector<SyntaxRange> identifier_references(const std::vector<LocalEntry>& entries,
                                               const LocalEntry& selected, const SyntaxContext& context) {
    std::vector<SyntaxRange> out;
    for (const auto& entry : entries)
        if (entry.name == selected.name && entry.definition == selected.definition &&
            entry.role != IdentifierRole::definition)
            out.push_back({position_of(context.index, entry.start), position_of(context.index, entry.end)});
    return out;
}

LocalsAnswer locals_at(const SyntaxContext& context, std::uint32_t byte) {
    const auto entries = analyse_locals(context);
    const auto* entry = entry_at(entries, byte);
    LocalsAnswer out;
    if (entry == nullptr) return out;
    auto range = [&context](ByteRange r) -> SyntaxRange {
        return {position_of(context.index, r.start), position_of(context.index, r.end)};
    };
    out.name = entry->name;
    if (entry->definition) out.definition = range(*entry->definition);
    if (entry->scope) out.scope = range(*entry->scope);
    out.references = identifier_references(entries, *entry, context);
    return out;
}

// `references` is always written and comes last, so each optional member before it can end in a
// comma. An answer for no identifier is {"references":[]}.
std::string locals_json(const LocalsAnswer& answer) {
    std::string out = "{";
    if (answer.name) {
        out += R"("name":)";
        app::append_json_string(out, *answer.name);
        out += ',';
    }
    for (const auto& [key, range] :
         {std::pair{"definition", &answer.definition}, std::pair{"scope", &answer.scope}}) {
        if (!*range) continue;
        out += '"';
        out += key;
        out += "\":";
        append_json(out, **range);
        out += ',';
    }
    out += R"("references":[)";
    for (std::size_t i = 0; i < answer.references.size(); ++i) {
        if (i > 0) out += ',';
        append_json(out, answer.references[i]);
    }
    out += "]}";
    return out;
}

std::vector<IdentifierOccurrence> identifiers_named(const SyntaxContext& context, std::string_view name) {
    std::vector<IdentifierOccurrence> out;
    if (name.empty()) return out;
    auto range = [&context](std::uint32_t start, std::uint32_t end) -> SyntaxRange {
        return {position_of(context.index, start), position_of(context.index, end)};
    };
    for (const auto& entry : analyse_locals(context)) {
        // Only the text is compared, so bindings of the same name from different scopes come out
        // together, told apart by their scope.
        if (entry.name != name) continue;
        out.push_back({std::string(entry.kind), range(entry.start, entry.end), entry.role, std::nullopt});
        if (entry.scope) out.back().scope = range(entry.scope->start, entry.scope->end);
    }
    return out;
}

std::string identifiers_json(const std::vector<IdentifierOccurrence>& occurrences) {
    std::string out = "[";
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
        if (i > 0) out += ',';
        out += R"({"range":)";
        append_json(out, occurrences[i].range);
        out += R"(,"kind":)";
        app::append_json_string(out, occurrences[i].kind);
        out += R"(,"role":")";
        // Needs no escaping, since role_name returns one of three fixed words.
        out += role_name(occurrences[i].role);
        out += '"';
        if (occurrences[i].scope) {
            out += R"(,"scope":)";
            append_json(out, *occurrences[i].scope);
        }
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace tarnwick::editor::syntax
