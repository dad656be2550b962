#include "threads/record_json.h"

namespace tarnwick::threads::detail {
namespace {

std::string without_tag(std::string_view what) {
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (what.starts_with('[')) {
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

std::string wrong_type(const ordered_json& value, std::string_view expected, std::string_view name) {
    return "invalid type: " + type_text(value) + ", expected " + std::string(expected) + " at field `" +
           std::string(name) + "`";
}

}  // namespace

std::expected<ordered_json, std::string> parse_record_text(std::string_view text, const KnownMembers& known) {
    enum class Role { top, known_list, known_item, other };
    struct Frame {
        Role role;
        std::string last_key;
        std::set<std::string, std::less<>> seen;
        const std::set<std::string, std::less<>>* item_known = nullptr;  // for a known list
    };
    std::vector<Frame> stack;
    std::optional<std::string> duplicate;
    ordered_json::parser_callback_t watch = [&](int, ordered_json::parse_event_t event,
                                                ordered_json& parsed) {
        using Event = ordered_json::parse_event_t;
        switch (event) {
            case Event::object_start:
                if (stack.empty())
                    stack.push_back({Role::top, {}, {}, nullptr});
                else if (stack.back().role == Role::known_list)
                    stack.push_back({Role::known_item, {}, {}, stack.back().item_known});
                else
                    stack.push_back({Role::other, {}, {}, nullptr});
                break;
            case Event::array_start: {
                Frame frame{Role::other, {}, {}, nullptr};
                if (!stack.empty() && stack.back().role == Role::top) {
                    if (auto it = known.list_items.find(stack.back().last_key); it != known.list_items.end())
                        frame = {Role::known_list, {}, {}, &it->second};
                }
                stack.push_back(std::move(frame));
                break;
            }
            case Event::object_end:
            case Event::array_end:
                if (!stack.empty()) stack.pop_back();
                break;
            case Event::key: {
                if (stack.empty()) break;
                auto& frame = stack.back();
                const auto& key = parsed.get_ref<const std::string&>();
                frame.last_key = key;
                const auto* names = frame.role == Role::top          ? &known.top
                                    : frame.role == Role::known_item ? frame.item_known
                                                                     : nullptr;
                if (names && names->contains(key) && !frame.seen.insert(key).second && !duplicate)
                    duplicate = key;
                break;
            }
            case Event::value:
                break;
        }
        return true;
    };
    ordered_json value;
    try {
        value = ordered_json::parse(text.begin(), text.end(), watch);
    } catch (const ordered_json::parse_error& e) {
        return std::unexpected(without_tag(e.what()));
    }
    if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
    return value;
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
            return "string " + value.dump();
        case ordered_json::value_t::array:
            return "sequence";
        case ordered_json::value_t::object:
            return "map";
        default:
            return "an unexpected value";
    }
}

std::expected<std::string, ReadError> required_text(const ordered_json& object, std::string_view name) {
    auto it = object.find(name);
    if (it == object.end()) return std::unexpected("missing field `" + std::string(name) + "`");
    if (!it->is_string()) return std::unexpected(wrong_type(*it, "a string", name));
    return it->get<std::string>();
}

std::expected<std::optional<std::string>, ReadError> optional_text(const ordered_json& object,
                                                                   std::string_view name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::unexpected(wrong_type(*it, "a string", name));
    return std::optional<std::string>(it->get<std::string>());
}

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
