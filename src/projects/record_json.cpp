#include "projects/record_json.h"

#include <set>

#include "app/shared_ops.h"

namespace tarnwick::projects::detail {
namespace {

struct Frame {
    bool is_object = false;
    std::string member;    // the parent object's key this container is the value of; "" in an array
    std::string last_key;  // objects only: the key whose value is being read
    std::set<std::string> seen;
};

bool listed(std::span<const std::string_view> keys, std::string_view key) {
    for (auto k : keys)
        if (k == key) return true;
    return false;
}

std::string reader_message(const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (what.starts_with('[')) {
        if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

}  // namespace

std::expected<ordered_json, std::string> parse_record_text(std::string_view text, const KeyRules& rules) {
    // The parser would skip a byte-order mark silently; JSON text does not start with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected("expected value at line 1 column 1: the text starts with a byte-order mark");
    std::vector<Frame> stack;
    std::optional<std::string> duplicate;
    ordered_json::parser_callback_t watch = [&](int, ordered_json::parse_event_t event,
                                                ordered_json& parsed) {
        using Event = ordered_json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start: {
                Frame frame;
                frame.is_object = event == Event::object_start;
                if (!stack.empty() && stack.back().is_object) frame.member = stack.back().last_key;
                stack.push_back(std::move(frame));
                break;
            }
            case Event::object_end:
            case Event::array_end:
                if (!stack.empty()) stack.pop_back();
                break;
            case Event::key: {
                auto& frame = stack.back();
                frame.last_key = parsed.get<std::string>();
                const bool top = stack.size() == 1;
                const bool entry = stack.size() == 3 && !stack[1].is_object &&
                                   !rules.entries_member.empty() && stack[1].member == rules.entries_member;
                const bool counted = (top && listed(rules.top, frame.last_key)) ||
                                     (entry && listed(rules.entry, frame.last_key));
                if (counted && !frame.seen.insert(frame.last_key).second && !duplicate)
                    duplicate = frame.last_key;
                break;
            }
            default:
                break;
        }
        return true;
    };
    ordered_json value;
    try {
        value = ordered_json::parse(text.begin(), text.end(), watch);
    } catch (const nlohmann::json::exception& e) {
        // A duplicate met before the fault comes first in the text, so it is the one reported.
        if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
        return std::unexpected(reader_message(e));
    }
    if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");
    return value;
}

bool is_valid_utf8(std::string_view text) { return app::to_valid_utf8(text) == text; }

ExtraKeys Members::extras(std::span<const std::string_view> known) const {
    ExtraKeys out;
    for (auto it = object_.begin(); it != object_.end(); ++it)
        if (!listed(known, it.key())) out[it.key()] = it.value();
    return out;
}

std::string wrong_type(const ordered_json& value, std::string_view expected) {
    return "invalid type: " + app::detail::json_type_name(nlohmann::json(value)) + ", expected " +
           std::string(expected);
}

}  // namespace tarnwick::projects::detail
