/*
 * Writes one progress event as JSON text, adding members in a fixed order.
 * json_write_progress_event hands the event to write, which picks the overload for the alternative
 * held; that overload chains Writer calls and takes the finished text. The JSON library is used
 * only to quote strings, and an exception thrown there abandons the half-built text and reaches
 * json_write_progress_event, which turns it into an error result.
 */
#include "buildproject/progress_event.h"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/json_strict.h"

namespace tarnwick::buildproject {

namespace {

// Builds `{"type":"...",...}` member by member; texts go through the JSON writer, which refuses
// bytes that are not UTF-8.
class Writer {
public:
    // The type member comes first, so raw can put a comma before each later member without
    // checking. Writer("output").text("root", "/w").text("text", "ok").done() gives
    // {"type":"output","root":"/w","text":"ok"}.
    explicit Writer(std::string_view type) {
        out_ = "{\"type\":";
        out_ += quote(type);
    }
    Writer& text(std::string_view key, std::string_view value) { return raw(key, quote(value)); }
    Writer& optional_text(std::string_view key, const std::optional<std::string>& value) {
        return raw(key, value ? quote(*value) : "null");
    }
    Writer& optional_number(std::string_view key, const std::optional<std::uint32_t>& value) {
        return raw(key, value ? std::to_string(*value) : "null");
    }
    // json_text goes in unchecked, so it must already be valid JSON: a quoted text, a number, null
    // or a whole object.
    Writer& raw(std::string_view key, std::string_view json_text) {
        out_ += ',';
        out_ += quote(key);
        out_ += ':';
        out_ += json_text;
        return *this;
    }
    std::string done() { return out_ + "}"; }

    static std::string quote(std::string_view value) { return nlohmann::json(std::string(value)).dump(); }

private:
    std::string out_;
};

std::string message_json(const BuildMessage& m) {
    // This nested object has no type member, so it is put together without a Writer, whose
    // constructor would add one.
    std::string out = "{\"root\":" + Writer::quote(m.root);
    out += ",\"severity\":" + Writer::quote(to_text(m.severity));
    out += ",\"text\":" + Writer::quote(m.text);
    out += ",\"file\":" + (m.file ? Writer::quote(*m.file) : std::string("null"));
    out += ",\"line\":" + (m.line ? std::to_string(*m.line) : std::string("null"));
    out += ",\"column\":" + (m.column ? std::to_string(*m.column) : std::string("null"));
    return out + "}";
}

std::string write(const ProgressEvent& event) {
    // std::visit needs an overload for each alternative, so a new event kind does not compile
    // until one is added here.
    struct Visit {
        std::string operator()(const progress::Started& e) const {
            return Writer("started").text("root", e.root).text("tool", to_text(e.tool)).done();
        }
        std::string operator()(const progress::Step& e) const {
            return Writer("step")
                .text("root", e.root)
                .text("title", e.title)
                .text("command", e.command)
                .done();
        }
        std::string operator()(const progress::Output& e) const {
            return Writer("output").text("root", e.root).text("text", e.text).done();
        }
        std::string operator()(const progress::Message& e) const {
            return Writer("message").raw("message", message_json(e.message)).done();
        }
        std::string operator()(const progress::Progress& e) const {
            // JSON has no NaN or infinity, so such a fraction becomes null before it can reach
            // shortest_float_text.
            const bool written = e.fraction && std::isfinite(*e.fraction);
            return Writer("progress")
                .text("root", e.root)
                .raw("fraction", written ? shortest_float_text(*e.fraction) : "null")
                .text("text", e.text)
                .done();
        }
    };
    return std::visit(Visit{}, event);
}

}  // namespace

std::string_view to_text(BuildTool tool) {
    // Indexed by the enumerator's value, so the order must follow BuildTool: go is 3 here, though
    // OutputParser puts typescript before go.
    constexpr std::array<std::string_view, 5> kNames = {"maven", "gradle", "cargo", "go", "typescript"};
    return kNames[static_cast<std::size_t>(tool)];
}

std::string_view to_text(Severity severity) {
    constexpr std::array<std::string_view, 3> kNames = {"error", "warning", "info"};
    return kNames[static_cast<std::size_t>(severity)];
}

std::string shortest_float_text(float value) {
    std::array<char, 32> buffer{};
    // Without a format, to_chars picks the shortest digits that read back as the same float: 0.1f
    // gives "0.1".
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc()) return "null";
    std::string text(buffer.data(), end);
    // "1e+20" -> "1e20", "1e-07" -> "1e-7"; a whole number keeps a fraction part, "1" -> "1.0".
    if (auto e = text.find('e'); e != std::string::npos) {
        std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        bool negative = !exponent.empty() && exponent[0] == '-';
        // The sign goes first, because the zero loop looks at the first character: "-07" becomes
        // "07", then "7".
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        return mantissa + "e" + (negative ? "-" : "") + exponent;
    }
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

Result<std::string> json_write_progress_event(ProgressEvent event) {
    try {
        return write(event);
    } catch (const std::exception& e) {
        return std::unexpected(errors::record_unreadable(app::json_error_text(e.what())));
    }
}

}  // namespace tarnwick::buildproject
