#include "core/json_text.h"

#include <charconv>

#include "pending/event_payloads.h"
#include "core/utf8.h"

namespace tarnwick::diagnostics {
namespace {

template <class Integer>
void append_integer(std::string& out, Integer value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) { app::append_json_string(out, text); }

void append_json_value(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            append_json_string(out, value.get_ref<const std::string&>());
            return;
        case nlohmann::json::value_t::number_integer:
            append_integer(out, value.get<std::int64_t>());
            return;
        case nlohmann::json::value_t::number_unsigned:
            append_integer(out, value.get<std::uint64_t>());
            return;
        case nlohmann::json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case nlohmann::json::value_t::null:
            out += "null";
            return;
        default:
            out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

std::string utf8_lossy(std::string_view bytes) { return app::to_valid_utf8(bytes); }

}  // namespace tarnwick::diagnostics
