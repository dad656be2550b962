#include "editor/lsp/requests/json_text.h"

#include <charconv>

#include "core/utf8.h"
#include "core/wire.h"

namespace tarnwick::editor::lsp {

namespace {

void append_string(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t mark = out.size();
    out += '"';
    std::size_t run = 0;
    bool wide = false;  // bytes past ASCII, checked as UTF-8 once at the end
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            wide = true;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
        }
    }
    out.append(text, run, text.size() - run);
    out += '"';
    if (wide && !app::is_valid_utf8(text)) {
        out.resize(mark);
        out += app::to_wire(nlohmann::json(text));  // the core's replacement of bad bytes
    }
}

template <class N>
void append_number(std::string& out, N n) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

}  // namespace

void append_json_text(std::string& out, const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::object: {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                append_string(out, it.key());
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
            append_string(out, value.get_ref<const std::string&>());
            return;
        case T::number_unsigned:
            append_number(out, value.get<std::uint64_t>());
            return;
        case T::number_integer:
            append_number(out, value.get<std::int64_t>());
            return;
        case T::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case T::null:
            out += "null";
            return;
        default:  // floating point and the rest: the core's own writing
            out += app::to_wire(value);
            return;
    }
}

std::string json_text(const nlohmann::json& value) {
    std::string out;
    out.reserve(4096);
    append_json_text(out, value);
    return out;
}

}  // namespace tarnwick::editor::lsp
