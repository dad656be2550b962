// The nodes of a plugin's view as the pluginView event carries them to the front end, and the tone of
// its text, badge and notice nodes. Written compact with `kind` first, then the kind's fields.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::plugins {

enum class PluginViewTone : std::uint8_t { neutral, info, success, warning, error };

std::string_view view_tone_name(PluginViewTone tone);
// Exactly one of the five names (case matters).
std::optional<PluginViewTone> view_tone_from_name(std::string_view text);
// The tone as JSON: its name, or null for none (only a text node may have none).
nlohmann::ordered_json view_tone_json(std::optional<PluginViewTone> tone);

struct PluginViewField {
    std::string label;
    std::string value;
};

struct PluginViewNode;

namespace view_node {
struct Section {
    std::string title;
    bool collapsed = false;
    std::vector<PluginViewNode> children;
};
struct Heading {
    std::string text;
};
struct Text {
    std::string text;
    std::optional<PluginViewTone> tone;
};
struct Fields {
    std::vector<PluginViewField> rows;
};
struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};
struct Badge {
    std::string text;
    PluginViewTone tone = PluginViewTone::neutral;
};
struct Notice {
    std::string text;
    PluginViewTone tone = PluginViewTone::neutral;
};
struct Code {
    std::string text;
};
struct Action {
    std::string label;
    std::string command;
    std::optional<std::string> arg;
};
}  // namespace view_node

struct PluginViewNode {
    std::variant<view_node::Section, view_node::Heading, view_node::Text, view_node::Fields, view_node::Table,
                 view_node::Badge, view_node::Notice, view_node::Code, view_node::Action>
        node;
};

nlohmann::ordered_json to_json(const PluginViewField& field);
nlohmann::ordered_json to_json(const PluginViewNode& node);
// The compact text of one node.
void write_view_node(const PluginViewNode& node, std::string& out);

// What one view's blocks share while they are read: the count of blocks so far and whether the
// plugin registered a command an action names.
struct ViewReading {
    std::size_t nodes = 0;
    std::function<bool(std::string_view command)> has_command;
};
inline constexpr int kMaxViewDepth = 8;
inline constexpr std::size_t kMaxViewNodes = 10'000;

// One block at `depth` (1 for the view's top-level array), strictly: only its kind's fields, each of
// its type; the first fault ends the whole view.
Result<PluginViewNode> read_view_node(ViewReading& reading, nlohmann::json value, int depth);

}  // namespace tarnwick::plugins
