/*
 * Turns record text into one JSON object and separates out the members the program does not
 * interpret, reporting parse faults as recordUnreadable.
 */
#include "projects/record_json.h"

namespace tarnwick::projects::detail {

Result<ordered_json> parse_record_object(std::string_view text, const app::KnownMembers& known,
                                         std::string_view struct_name) {
    // The parser would skip a byte-order mark silently; JSON text does not start with one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(errors::record_unreadable(
            "expected value at line 1 column 1: the text starts with a byte-order mark"));
    }
    auto parsed = app::parse_record_text(text, known);
    if (!parsed) return std::unexpected(errors::record_unreadable(std::move(parsed).error()));
    // Valid JSON such as [] or 3 gets this far and is refused here, so callers can look up members
    // without testing the type again.
    if (!parsed->is_object())
        return std::unexpected(errors::record_unreadable(app::stored_invalid_type(*parsed, struct_name)));
    return std::move(*parsed);
}

ExtraKeys extras(const app::OrderedRecordReader& members, std::span<const std::string_view> known) {
    ExtraKeys out;
    // The map sorts the keys: "b", "a" comes back as "a", "b".
    for (auto& [key, value] : members.unknown(known)) out[key] = std::move(value);
    return out;
}

}  // namespace tarnwick::projects::detail
