/*
 * Parses record text while watching for repeated members, and reads text fields out of the result,
 * with each fault returned as a plain sentence. The parse does not insist on an object at the top,
 * and the field readers see any other value as one without members, so a caller that needs an
 * object has to check for it.
 */
#include "threads/record_json.h"

#include "core/json_strict.h"

namespace tarnwick::threads::detail {
namespace {

// The number 5 in field `name` gives: invalid type: integer `5`, expected a string at field
// `name`.
std::string wrong_type(const ordered_json& value, std::string_view expected, std::string_view name) {
    return "invalid type: " + type_text(value) + ", expected " + std::string(expected) + " at field `" +
           std::string(name) + "`";
}

}  // namespace

std::expected<ordered_json, std::string> parse_record_text(std::string_view text, const KnownMembers& known) {
    // Decides which repeated keys count: at depth 1 the names in known.top, deeper down only those
    // listed for the list the place belongs to. A repeated key outside these sets is not reported
    // as a duplicate.
    app::DuplicateKeyWatch watch([&known](const app::KeyPlace& place, std::string_view key) {
        if (place.depth == 1) return known.top.contains(key);
        if (!place.root_list) return false;
        auto it = known.list_items.find(*place.root_list);
        return it != known.list_items.end() && it->second.contains(key);
    });
    auto value = app::parse_watching_keys<ordered_json>(text, watch, app::kStoredFileLimits, "the record");
    // A parse failure is reported ahead of a duplicate when the text has both.
    if (!value) return std::unexpected(std::move(value.error().text));
    if (watch.duplicate()) return std::unexpected("duplicate field `" + *watch.duplicate() + "`");
    return std::move(*value);
}

std::string type_text(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::null:
            return "null";
        case ordered_json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case ordered_json::value_t::number_integer:
        case ordered_json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case ordered_json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case ordered_json::value_t::string:
            // dump() adds the quotes and escapes, so a line break inside the text cannot split the
            // message.
            return "string " + value.dump();
        case ordered_json::value_t::array:
            return "sequence";
        case ordered_json::value_t::object:
            return "map";
        default:
            return "an unexpected value";
    }
}

// null is not treated as missing here: it fails with the type fault.
std::expected<std::string, ReadError> required_text(const ordered_json& object, std::string_view name) {
    auto it = object.find(name);
    if (it == object.end()) return std::unexpected("missing field `" + std::string(name) + "`");
    if (!it->is_string()) return std::unexpected(wrong_type(*it, "a string", name));
    return it->get<std::string>();
}

// Missing and null both succeed with an empty optional; only a value of another type is a fault.
std::expected<std::optional<std::string>, ReadError> optional_text(const ordered_json& object,
                                                                   std::string_view name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::unexpected(wrong_type(*it, "a string", name));
    return std::optional<std::string>(it->get<std::string>());
}

// An empty array gives a present, empty list, distinct from a missing one. One item that is not
// text fails the whole list, and the fault names the field, not the item's position.
std::expected<std::optional<std::vector<std::string>>, ReadError> optional_texts(const ordered_json& object,
                                                                                 std::string_view name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::vector<std::string>>();
    if (!it->is_array()) return std::unexpected(wrong_type(*it, "a sequence", name));
    std::vector<std::string> texts;
    for (const auto& item : *it) {
        if (!item.is_string()) return std::unexpected(wrong_type(item, "a string", name));
        texts.push_back(item.get<std::string>());
    }
    return std::optional<std::vector<std::string>>(std::move(texts));
}

}  // namespace tarnwick::threads::detail
