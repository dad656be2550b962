/*
 * Writes a JSON value as compact text by walking it recursively and appending to one shared
 * string, with strings, integers, booleans and null going to the core's value writer and
 * everything else to the core's general one.
 */
#include "editor/lsp/requests/json_text.h"

#include "core/json_text.h"
#include "core/wire.h"

namespace tarnwick::editor::lsp {

void append_json_text(std::string& out, const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::object: {
            out += '{';
            bool first = true;
            // nlohmann::json keeps its members sorted by name, so {"b":1,"a":[]} is written as
            // {"a":[],"b":1}.
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                app::append_json_string(out, it.key());
                out += ':';
                append_json_text(out, it.value());
            }
            out += '}';
            return;
        }
        case T::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                append_json_text(out, element);
            }
            out += ']';
            return;
        }
        case T::string:
        case T::number_unsigned:
        case T::number_integer:
        case T::boolean:
        case T::null:
            app::append_json_value(out, value);
            return;
        default:  // floating point and the rest: the core's own writing
            out += app::to_wire(value);
            return;
    }
}

std::string json_text(const nlohmann::json& value) {
    std::string out;
    // Room for small answers up front; a longer text still grows the string as needed.
    out.reserve(4096);
    append_json_text(out, value);
    return out;
}

}  // namespace tarnwick::editor::lsp
