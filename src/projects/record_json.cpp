#include "projects/record_json.h"

#include "core/json_strict.h"
#include "core/shared_ops.h"

namespace tarnwick::projects::detail {
namespace {

bool listed(std::span<const std::string_view> keys, std::string_view key) {
    for (auto k : keys)
        if (k == key) return true;
    return false;
}

}  // namespace

std::expected<ordered_json, std::string> parse_record_text(std::string_view text, const KeyRules& rules) {
    // The parser would skip a byte-order mark silently; JSON text does not start with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected("expected value at line 1 column 1: the text starts with a byte-order mark");
    return app::parse_refusing_duplicates<ordered_json>(
        text,
        [&rules](const app::KeyPlace& place, std::string_view key) {
            if (place.depth == 1) return listed(rules.top, key);
            return place.root_list && !rules.entries_member.empty() &&
                   *place.root_list == rules.entries_member && listed(rules.entry, key);
        },
        app::kStoredFileLimits, "the record");
}

std::expected<ordered_json, std::string> parse_record_object(std::string_view text, const KeyRules& rules,
                                                             std::string_view struct_name) {
    auto parsed = parse_record_text(text, rules);
    if (!parsed) return parsed;
    if (!parsed->is_object()) return std::unexpected(wrong_type(*parsed, struct_name));
    return parsed;
}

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
