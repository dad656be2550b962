#include "plugins/object_view.h"

#include "core/json_text.h"
#include "plugins/fault.h"

namespace tarnwick::plugins {

using nlohmann::json;

namespace {

constexpr std::string_view kToneKinds = "neutral, info, success, warning or error";

}  // namespace

std::string quote_text(std::string_view text) {
    std::string out;
    app::append_json_string(out, text);
    return out;
}

Result<ObjectView> ObjectView::open(json value, std::string description) {
    if (!value.is_object()) return fault(description + " is not an object");
    return ObjectView(std::move(value), std::move(description));
}

Result<json> ObjectView::take(std::string_view key) {
    const auto it = object_.find(key);
    if (it == object_.end()) return fault(description_ + " lacks the field " + quote_text(key));
    json value = std::move(*it);
    object_.erase(it);
    return value;
}

Result<json> ObjectView::take_array(std::string_view key) {
    auto value = take(key);
    if (value && !value->is_array()) return fault(wrong_field_type(key, description_, "an array"));
    return value;
}

Result<std::string> ObjectView::take_string(std::string_view key) {
    auto value = take(key);
    if (!value) return fault(std::move(value).error());
    if (!value->is_string()) return fault(wrong_field_type(key, description_, "a string"));
    return std::move(value->get_ref<std::string&>());
}

std::optional<std::string> ObjectView::close() && {
    if (object_.empty()) return std::nullopt;
    return description_ + " has the unknown field " + quote_text(object_.begin().key());
}

std::string wrong_field_type(std::string_view key, std::string_view description, std::string_view expected) {
    return "the field " + quote_text(key) + " of " + std::string(description) + " is not " +
           std::string(expected);
}

Result<PluginViewTone> read_view_tone(std::string_view description, const json& value) {
    std::optional<std::string_view> name;
    if (value.is_string()) name = value.get_ref<const std::string&>();
    // The tagged form of a member without data.
    if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) name = value.begin().key();
    if (name)
        if (auto tone = view_tone_from_name(*name)) return *tone;
    return fault(wrong_field_type("tone", description, kToneKinds));
}

}  // namespace tarnwick::plugins
