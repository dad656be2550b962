// Limits on JSON read from outside (a request body, a stored file) and on the JSON a store writes.
//
// nlohmann's parser is iterative and builds a value nested a hundred thousand levels deep without
// complaint, but copying, comparing and dumping recurse once per level and overflow the stack on
// it. So a reading refuses nesting past the limit while the parser runs, before anything walks the
// value, and a store measures a value the same way before it dumps it. Pretty text grows with depth
// times width, so a store's text is also capped while it is written, not after.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::app {

// Levels of arrays and objects one value may nest. Our deepest record, the editor layout tree in
// the UI state, stays far below it.
inline constexpr std::size_t kJsonMaxDepth = 128;

struct JsonLimits {
    std::size_t max_bytes = 0;
    std::size_t max_depth = kJsonMaxDepth;
};

// A command's request body. The largest argument a command takes is a pasted terminal image of up
// to 20 MiB sent as a list of byte numbers, up to four characters each.
inline constexpr JsonLimits kRequestBodyLimits{.max_bytes = 96u << 20};
// A store's file, read or written.
inline constexpr JsonLimits kStoredFileLimits{.max_bytes = 16u << 20};

// Why a bounded reading gave no value.
struct JsonFault {
    std::optional<AppError> limit;  // jsonTooLarge or jsonTooDeep when the text passed a limit
    std::string text;               // the limit's message, or the parser's text without its tag
};

// An nlohmann exception's text without its "[json.exception.parse_error.101] " tag.
std::string json_error_text(std::string_view what);

JsonFault json_limit_fault(AppError error);

namespace detail {
// Thrown out of the parser's callback to stop a reading that nests too deep.
struct JsonTooDeep {};
// Thrown by the capped output once the text would pass its limit.
struct JsonTextTooLarge {};
// Appends to `out`, throwing JsonTextTooLarge instead of letting it grow past `max_bytes`.
std::shared_ptr<nlohmann::detail::output_adapter_protocol<char>> capped_text_output(std::string& out,
                                                                                    std::size_t max_bytes);
}  // namespace detail

// Parses `text` as one JSON value. Text longer than `limits.max_bytes` is refused unread with
// jsonTooLarge, nesting deeper than `limits.max_depth` with jsonTooDeep as soon as the parser meets
// it; `what` names the text in those errors. `inner` sees every parser event as nlohmann's callback
// would; what it throws goes through.
template <class Json>
Expected<Json, JsonFault> parse_json_bounded(std::string_view text, const JsonLimits& limits,
                                             std::string_view what,
                                             const typename Json::parser_callback_t& inner = nullptr) {
    if (text.size() > limits.max_bytes)
        return std::unexpected(json_limit_fault(errors::json_too_large(std::string(what), limits.max_bytes)));
    typename Json::parser_callback_t callback = [&](int depth, typename Json::parse_event_t event,
                                                    Json& parsed) {
        using Event = typename Json::parse_event_t;
        // `depth` counts the arrays and objects already open around this one.
        if ((event == Event::object_start || event == Event::array_start) &&
            static_cast<std::size_t>(depth) >= limits.max_depth)
            throw detail::JsonTooDeep{};
        return inner ? inner(depth, event, parsed) : true;
    };
    try {
        return Json::parse(text.begin(), text.end(), callback);
    } catch (const detail::JsonTooDeep&) {
        return std::unexpected(json_limit_fault(errors::json_too_deep(std::string(what), limits.max_depth)));
    } catch (const typename Json::exception& e) {
        return std::unexpected(JsonFault{std::nullopt, json_error_text(e.what())});
    }
}

// Whether `value` nests more than `levels` levels of arrays and objects. Recurses no deeper than
// `levels`, so it is safe on any value.
template <class Json>
bool json_nests_deeper_than(const Json& value, std::size_t levels) {
    if (!value.is_structured()) return false;
    if (levels == 0) return true;
    for (const auto& item : value)
        if (json_nests_deeper_than(item, levels - 1)) return true;
    return false;
}

// `value` as Json::dump(indent) writes it, refused with jsonTooDeep before anything is written
// when it nests deeper than `limits.max_depth`, and with jsonTooLarge as soon as the text passes
// `limits.max_bytes`; `what` names the content in those errors. Throws what dump throws (a text
// that is not UTF-8).
template <class Json>
Result<std::string> dump_json_bounded(const Json& value, int indent, const JsonLimits& limits,
                                      std::string_view what) {
    if (json_nests_deeper_than(value, limits.max_depth))
        return std::unexpected(errors::json_too_deep(std::string(what), limits.max_depth));
    std::string text;
    try {
        nlohmann::detail::serializer<Json> writer(detail::capped_text_output(text, limits.max_bytes), ' ',
                                                  Json::error_handler_t::strict);
        writer.dump(value, indent >= 0, false, indent >= 0 ? static_cast<unsigned>(indent) : 0u);
    } catch (const detail::JsonTextTooLarge&) {
        return std::unexpected(errors::json_too_large(std::string(what), limits.max_bytes));
    }
    return text;
}

}  // namespace tarnwick::app
