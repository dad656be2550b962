// Strict reading of an object that comes from plugin code: fields handed out one by one, anything
// left over refused, every fault one fixed text naming the field (quoted) and the object's
// description ("a node", "a \"text\" node").
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plugins/view_nodes.h"

namespace tarnwick::plugins {

class ObjectView {
public:
    // "<description> is not an object" for anything else.
    static Result<ObjectView> open(nlohmann::json value, std::string description);

    const std::string& description() const { return description_; }
    void describe(std::string description) { description_ = std::move(description); }

    // "<description> lacks the field \"key\"" when absent.
    Result<nlohmann::json> take(std::string_view key);
    Result<nlohmann::json> take_array(std::string_view key);
    Result<std::string> take_string(std::string_view key);
    // "<description> has the unknown field \"key\"" naming the smallest key left.
    std::optional<std::string> close() &&;

private:
    ObjectView(nlohmann::json object, std::string description)
        : object_(std::move(object)), description_(std::move(description)) {}
    nlohmann::json object_;  // keys held sorted
    std::string description_;
};

// The text between double quotes, with quotes, backslashes and controls escaped.
std::string quote_text(std::string_view text);

// "the field \"key\" of <description> is not <expected>".
std::string wrong_field_type(std::string_view key, std::string_view description, std::string_view expected);

// A tone from its exact name, or from an object of one member named so whose value is null; else
// the wrong-type text for "tone".
Result<PluginViewTone> read_view_tone(std::string_view description, const nlohmann::json& value);

}  // namespace tarnwick::plugins
