/*
 * Writes view nodes as JSON for the front end and converts tones to and from their names. to_json
 * visits the node's variant with NodeWriter, whose overloads start from kind_object so that `kind`
 * comes first, then add the fields in a fixed order. A section calls to_json again for its
 * children, so a whole tree is written from one call on its root.
 */
#include "plugins/view_nodes.h"

#include <array>

namespace tarnwick::plugins {

namespace {

// Indexed by the tone's numeric value, so the order must match PluginViewTone: success is 2 and
// gives "success". view_tone_from_name turns the same index back into a member.
constexpr std::array<std::string_view, 5> kToneNames{"neutral", "info", "success", "warning", "error"};

using nlohmann::ordered_json;

ordered_json strings(const std::vector<std::string>& list) {
    ordered_json out = ordered_json::array();
    for (const auto& item : list) out.push_back(item);
    return out;
}

ordered_json kind_object(std::string_view kind) {
    ordered_json out = ordered_json::object();
    out["kind"] = kind;
    return out;
}

// One overload per variant alternative. std::visit does not compile if an alternative is left
// without one, so a new node type has to be given its JSON form here.
struct NodeWriter {
    ordered_json operator()(const view_node::Section& n) const {
        auto out = kind_object("section");
        out["title"] = n.title;
        out["collapsed"] = n.collapsed;
        // Stays an array when there are no children, so the key is present as [] and not null.
        ordered_json children = ordered_json::array();
        for (const auto& child : n.children) children.push_back(to_json(child));
        out["children"] = std::move(children);
        return out;
    }
    ordered_json operator()(const view_node::Heading& n) const {
        auto out = kind_object("heading");
        out["text"] = n.text;
        return out;
    }
    ordered_json operator()(const view_node::Text& n) const {
        auto out = kind_object("text");
        out["text"] = n.text;
        // The tone is optional here and may come out as null. The badge and notice overloads pass
        // a plain tone, which always has a name.
        out["tone"] = view_tone_json(n.tone);
        return out;
    }
    ordered_json operator()(const view_node::Fields& n) const {
        auto out = kind_object("fields");
        ordered_json rows = ordered_json::array();
        for (const auto& row : n.rows) rows.push_back(to_json(row));
        out["rows"] = std::move(rows);
        return out;
    }
    ordered_json operator()(const view_node::Table& n) const {
        auto out = kind_object("table");
        out["columns"] = strings(n.columns);
        ordered_json rows = ordered_json::array();
        // Rows are written as they are; their length is not compared with the number of columns.
        for (const auto& row : n.rows) rows.push_back(strings(row));
        out["rows"] = std::move(rows);
        return out;
    }
    ordered_json operator()(const view_node::Badge& n) const {
        auto out = kind_object("badge");
        out["text"] = n.text;
        out["tone"] = view_tone_json(n.tone);
        return out;
    }
    ordered_json operator()(const view_node::Notice& n) const {
        auto out = kind_object("notice");
        out["text"] = n.text;
        out["tone"] = view_tone_json(n.tone);
        return out;
    }
    ordered_json operator()(const view_node::Code& n) const {
        auto out = kind_object("code");
        out["text"] = n.text;
        return out;
    }
    ordered_json operator()(const view_node::Action& n) const {
        auto out = kind_object("action");
        out["label"] = n.label;
        out["command"] = n.command;
        // The key is written even without an argument, as null, so the object has the same members
        // either way.
        out["arg"] = n.arg ? ordered_json(*n.arg) : ordered_json(nullptr);
        return out;
    }
};

}  // namespace

std::string_view view_tone_name(PluginViewTone tone) { return kToneNames[static_cast<std::size_t>(tone)]; }

std::optional<PluginViewTone> view_tone_from_name(std::string_view text) {
    for (std::size_t i = 0; i < kToneNames.size(); ++i)
        if (kToneNames[i] == text) return static_cast<PluginViewTone>(i);
    return std::nullopt;
}

ordered_json view_tone_json(std::optional<PluginViewTone> tone) {
    // Both arms are spelled as ordered_json because a string view and a null pointer have no
    // common type for the conditional.
    return tone ? ordered_json(view_tone_name(*tone)) : ordered_json(nullptr);
}

ordered_json to_json(const PluginViewField& field) {
    ordered_json out = ordered_json::object();
    out["label"] = field.label;
    out["value"] = field.value;
    return out;
}

ordered_json to_json(const PluginViewNode& node) { return std::visit(NodeWriter{}, node.node); }

// Appends to `out` and keeps what it already holds. dump throws on text that is not valid UTF-8,
// and it does so before anything is appended.
void write_view_node(const PluginViewNode& node, std::string& out) { out += to_json(node).dump(); }

}  // namespace tarnwick::plugins
