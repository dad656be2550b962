// The strict reader of a plugin's view blocks (declared in view_nodes.h).
#include "core/json_text.h"
#include "plugins/fault.h"
#include "plugins/object_view.h"
#include "plugins/view_nodes.h"
#include "plugins/view_rows.h"

namespace tarnwick::plugins {

using nlohmann::json;

namespace {

template <class T>
using Got = Result<T>;

// Returns the failure from the enclosing function, or else declares `target` with the moved-out
// value. It expands to several statements and declares two names, so it cannot be the unbraced
// body of an if, and a target name can be used once per scope.
#define VIEW_TRY(target, expression)                                  \
    auto target##_got = (expression);                                 \
    if (!target##_got) return fault(std::move(target##_got).error()); \
    auto target = std::move(*target##_got)

// Reads the fields of one kind, taking them out of `view` one at a time. Whatever is not taken
// stays behind for the caller's close to report, so a field that is ignored here turns into a
// fault there.
Got<PluginViewNode> read_kind(ViewReading& reading, ObjectView& view, const std::string& kind, int depth) {
    using namespace view_node;
    // Used in the fault messages. The caller has already put the kind into the description, so
    // they say which sort of node is wrong.
    const std::string& d = view.description();
    if (kind == "text" || kind == "badge" || kind == "notice") {
        VIEW_TRY(text, view.take_string("text"));
        VIEW_TRY(tone_value, view.take("tone"));
        // Null means "no tone" for a text node and must be caught before read_view_tone. For a
        // badge or a notice a null is passed on to that reader like any other value.
        if (kind == "text" && tone_value.is_null())
            return PluginViewNode{Text{std::move(text), std::nullopt}};
        VIEW_TRY(tone, read_view_tone(d, tone_value));
        if (kind == "text") return PluginViewNode{Text{std::move(text), tone}};
        if (kind == "badge") return PluginViewNode{Badge{std::move(text), tone}};
        return PluginViewNode{Notice{std::move(text), tone}};
    }
    if (kind == "heading" || kind == "code") {
        VIEW_TRY(text, view.take_string("text"));
        if (kind == "heading") return PluginViewNode{Heading{std::move(text)}};
        return PluginViewNode{Code{std::move(text)}};
    }
    if (kind == "table") {
        VIEW_TRY(columns_value, view.take_array("columns"));
        VIEW_TRY(columns, read_text_list(std::move(columns_value), "columns", d));
        VIEW_TRY(rows_value, view.take_array("rows"));
        VIEW_TRY(rows, read_table_rows(std::move(rows_value), d));
        return PluginViewNode{Table{std::move(columns), std::move(rows)}};
    }
    if (kind == "fields") {
        VIEW_TRY(rows_value, view.take_array("rows"));
        VIEW_TRY(rows, read_field_rows(std::move(rows_value)));
        std::vector<PluginViewField> fields;
        for (auto& [label, value] : rows) fields.push_back({std::move(label), std::move(value)});
        return PluginViewNode{Fields{std::move(fields)}};
    }
    if (kind == "action") {
        VIEW_TRY(label, view.take_string("label"));
        VIEW_TRY(command, view.take_string("command"));
        // An unset has_command refuses each action instead of being called, since calling an empty
        // std::function throws. The command is checked before `arg`, so an unregistered command is
        // the fault reported when both are wrong.
        if (!reading.has_command || !reading.has_command(command))
            return fault("an \"action\" names the command " + quote_text(command) +
                         ", which the plugin did not register");
        VIEW_TRY(arg, view.take("arg"));
        if (!arg.is_null() && !arg.is_string()) return fault(wrong_field_type("arg", d, "a string or null"));
        std::optional<std::string> argument;
        // The string is moved out of the JSON value. Null leaves `argument` empty, which differs
        // from an empty string.
        if (arg.is_string()) argument = std::move(arg.get_ref<std::string&>());
        return PluginViewNode{Action{std::move(label), std::move(command), std::move(argument)}};
    }
    if (kind == "section") {
        VIEW_TRY(title, view.take_string("title"));
        VIEW_TRY(collapsed, view.take("collapsed"));
        // Requires a real boolean: 0, 1 and "true" are refused.
        if (!collapsed.is_boolean()) return fault(wrong_field_type("collapsed", d, "a boolean"));
        VIEW_TRY(children_value, view.take_array("children"));
        std::vector<PluginViewNode> children;
        for (auto& child : children_value) {
            // Calls back into the entry point, so children share the same counter and go one level
            // down. The first bad child ends the section, and through it the sections around it.
            VIEW_TRY(node, read_view_node(reading, std::move(child), depth + 1));
            children.push_back(std::move(node));
        }
        return PluginViewNode{Section{std::move(title), collapsed.get<bool>(), std::move(children)}};
    }
    return fault("unknown node kind " + quote_text(kind));
}

}  // namespace

// The depth limit also bounds the recursion between this function and read_kind. Depth 8 is
// accepted and 9 refused, so a section at depth 8 can be read only if its `children` is empty.
Result<PluginViewNode> read_view_node(ViewReading& reading, json value, int depth) {
    if (depth > kMaxViewDepth)
        return fault("the view is deeper than " + std::to_string(kMaxViewDepth) + " levels");
    // Counted before the block is opened, parents ahead of their children, across everything that
    // shares `reading`. The 10,000th block passes and the 10,001st fails.
    if (++reading.nodes > kMaxViewNodes)
        return fault("the view has more than " + std::to_string(kMaxViewNodes) + " nodes");
    VIEW_TRY(view, ObjectView::open(std::move(value), "a node"));
    VIEW_TRY(kind, view.take_string("kind"));
    // Replaces the general "a node" given at opening. It must come before read_kind, whose
    // messages use the description.
    view.describe("a " + quote_text(kind) + " node");
    VIEW_TRY(node, read_kind(reading, view, kind, depth));
    // Has to follow read_kind, because only then are the fields that belong to the kind gone from
    // the view. A wrong type is therefore reported ahead of a surplus field.
    if (auto leftover = std::move(view).close()) return fault(std::move(*leftover));
    return node;
}

#undef VIEW_TRY

}  // namespace tarnwick::plugins
