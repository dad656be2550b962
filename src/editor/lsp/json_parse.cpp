/*
 * Reads one JSON value by recursive descent with a single cursor over the caller's text. Each
 * nested value is written straight into its slot in the parent object or array, so no finished
 * subtree is copied. The first fault is recorded together with the cursor's byte offset, and the
 * parsing methods pass a plain false up until the run ends with that error. The entry point at the
 * bottom then picks between the too-deep error and the unreadable one. Nesting depth is handed
 * down as an argument and checked before a container is opened, which bounds the recursion.
 */
#include "editor/lsp/json_parse.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <locale.h>

#include "core/utf8.h"

namespace tarnwick::editor::lsp {

namespace {

using nlohmann::json;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number past the fast reader's range, read as strtod does (overflow to infinity, underflow to
// zero or a subnormal) in the C locale whatever locale the program has set.
double read_out_of_range(std::string_view token) {
    // Under a locale with a decimal comma, strtod would stop at the point and read "1.5e400" as 1,
    // hiding the overflow. The locale object is made on first use and kept for the life of the
    // program.
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    // strtod_l needs a terminating zero, which a view into the middle of the text does not have.
    const std::string text(token);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// `too_deep` selects the error kind in parse_json_text; `text` reaches the caller for the other
// faults alone.
struct JsonParseError {
    std::string text;
    bool too_deep = false;
};

// Holds pointers into the text, which has to outlive the parser, and is good for one run. A
// value's parse method starts with the cursor on the value's first character and leaves it past
// the value; blanks before a value are skipped by whoever calls parse_value.
class Parser {
public:
    Parser(std::string_view text, std::size_t max_depth)
        : start_(text.data()), p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

    std::variant<json, JsonParseError> run() {
        // Offsets in errors still count from the start of the text, so a bad first character after
        // the mark is reported at byte 3.
        if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
        json value;
        skip_blanks();
        if (!parse_value(value, 0)) return std::move(error_);
        skip_blanks();
        // One text holds one value: "{} {}" is refused here at byte 3.
        if (p_ != end_) {
            fail("unexpected text after the value");
            return std::move(error_);
        }
        return value;
    }

private:
    // Returns false so that a caller can record the fault and leave in one statement. The offset
    // is zero-based and taken from the cursor, so a caller has to leave the cursor on the fault
    // before calling.
    bool fail(std::string_view what) {
        error_.text = "parse error at byte " + std::to_string(p_ - start_) + ": " + std::string(what);
        return false;
    }

    void skip_blanks() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // `depth` is the number of containers around this value. With a maximum of 1, "[1]" is read,
    // while the inner bracket of "[[1]]" arrives at parse_array with depth 2 and is refused; with
    // 0, only values that are not containers pass.
    bool parse_value(json& out, std::size_t depth) {
        if (p_ == end_) return fail("unexpected end of input");
        switch (*p_) {
            case '{':
                return parse_object(out, depth + 1);
            case '[':
                return parse_array(out, depth + 1);
            case '"': {
                std::string text;
                if (!parse_string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't':
                return parse_word("true", out, true);
            case 'f':
                return parse_word("false", out, false);
            case 'n':
                return parse_word("null", out, nullptr);
            default:
                // Any other character lands here too, and parse_number refuses one that begins no
                // number as an invalid literal.
                return parse_number(out);
        }
    }

    template <class T>
    bool parse_word(std::string_view word, json& out, T value) {
        // The length is compared first so that the view cannot reach past the end. What follows
        // the word is left to the caller: "truex" passes here and fails on the x.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return fail("invalid literal");
        p_ += word.size();
        out = value;
        return true;
    }

    bool too_deep() {
        error_.too_deep = true;
        return fail("nested deeper than " + std::to_string(max_depth_) + " levels");
    }

    // Past the opening bracket of an object or array; true when the closer follows at once.
    bool opens_empty(char closer) {
        ++p_;
        skip_blanks();
        // Input that ends here is not reported yet; the caller's attempt to read the first item
        // fails on it.
        if (p_ == end_ || *p_ != closer) return false;
        ++p_;
        return true;
    }

    // After an item: past a comma (`more`), or past the closer; false at anything else.
    bool after_item(char closer, bool& more) {
        skip_blanks();
        if (p_ == end_) return fail("unexpected end of input");
        // A closer straight after a comma is not accepted: in "[1,]" the caller goes on to parse a
        // value and fails on the bracket.
        more = *p_ == ',';
        if (more || *p_ == closer) {
            ++p_;
            skip_blanks();
            return true;
        }
        return fail(closer == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
    }

    bool parse_object(json& out, std::size_t depth) {
        if (depth > max_depth_) return too_deep();
        // Assigning a new object discards what a repeated name held before, so
        // {"a":{"x":1},"a":{"y":2}} keeps only y and nothing is merged.
        out = json::object();
        auto& members = out.get_ref<json::object_t&>();
        if (opens_empty('}')) return true;
        for (bool more = true; more;) {
            if (p_ == end_ || *p_ != '"') return fail("expected a member name");
            std::string name;
            if (!parse_string(name)) return false;
            skip_blanks();
            if (p_ == end_ || *p_ != ':') return fail("expected ':'");
            ++p_;
            skip_blanks();
            // Names that come in order go to the end without a search; a repeated one is parsed
            // over the earlier value, so the last wins.
            json* slot;
            // For the names a, c, b, c the first two are appended, while b and the second c take
            // the lookup.
            if (members.empty() || members.rbegin()->first < name)
                slot = &members.emplace_hint(members.end(), std::move(name), nullptr)->second;
            else
                slot = &members[std::move(name)];
            if (!parse_value(*slot, depth) || !after_item('}', more)) return false;
        }
        return true;
    }

    bool parse_array(json& out, std::size_t depth) {
        if (depth > max_depth_) return too_deep();
        out = json::array();
        auto& items = out.get_ref<json::array_t&>();
        if (opens_empty(']')) return true;
        // The reference from emplace_back stays good during the nested parse, because nothing is
        // added to this array until the item is complete.
        for (bool more = true; more;)
            if (!parse_value(items.emplace_back(), depth) || !after_item(']', more)) return false;
        return true;
    }

    // A string literal; `p_` stands on its opening quote. Plain runs are copied whole.
    bool parse_string(std::string& out) {
        ++p_;
        // `run` marks the first byte not yet copied. An escape copies what precedes it, appends
        // its own character and restarts the run after itself.
        const char* run = p_;
        for (;;) {
            if (p_ == end_) return fail("unterminated string");
            // Where char is signed, a byte from 0x80 up would be negative and pass for a control
            // character below.
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c == '\\') {
                out.append(run, p_);
                if (!parse_escape(out)) return false;
                run = p_;
                continue;
            }
            if (c < 0x20) return fail("a control character in a string");
            if (c < 0x80) {
                ++p_;
                continue;
            }
            // The decoded character is used only for its validity and length; the bytes themselves
            // are copied later with the run.
            const auto unit = app::decode_utf8(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
            if (!unit.valid) return fail("invalid UTF-8 in a string");
            p_ += unit.length;
        }
    }

    // The cursor moves once all four digits are accepted, so an error points at the first of them.
    bool parse_hex4(char32_t& unit) {
        if (end_ - p_ < 4) return fail("a short \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(p_[i]);
            if (digit < 0) return fail("a \\u escape that is not hexadecimal");
            unit = (unit << 4) | static_cast<char32_t>(digit);
        }
        p_ += 4;
        return true;
    }

    bool parse_escape(std::string& out) {
        ++p_;
        if (p_ == end_) return fail("unterminated string");
        const char c = *p_++;
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                // Steps back so that the error's offset is that of the refused character.
                --p_;
                return fail("an invalid escape");
        }
        char32_t unit = 0;
        if (!parse_hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("a lone surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("a lone surrogate");
            p_ += 2;
            char32_t low = 0;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a lone surrogate");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        app::append_utf8(out, unit);
        return true;
    }

    // At least one digit is required, which refuses "1." and "1e+".
    bool skip_digits() {
        if (p_ == end_ || !is_digit(*p_)) return fail("invalid number");
        while (p_ != end_ && is_digit(*p_)) ++p_;
        return true;
    }

    bool parse_number(json& out) {
        const char* begin = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !is_digit(*p_)) return fail("invalid literal");
        std::uint64_t magnitude = 0;
        bool fits = true;
        // A leading zero ends the integer part, so in "012" the 1 is left over and the caller
        // refuses it.
        if (*p_ == '0') {
            ++p_;
        } else {
            for (; p_ != end_ && is_digit(*p_); ++p_) {
                const auto digit = static_cast<std::uint64_t>(*p_ - '0');
                // Tests for overflow before multiplying: 18446744073709551615 still fits, and a
                // last digit of 6 does not. The loop runs on regardless, to find where the number
                // ends.
                if (magnitude > (UINT64_MAX - digit) / 10) fits = false;
                if (fits) magnitude = magnitude * 10 + digit;
            }
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (!skip_digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!skip_digits()) return false;
        }
        if (integral && fits) {
            if (!negative) {
                out = magnitude;
                return true;
            }
            // The magnitude of INT64_MIN, 9223372036854775808, has no positive int64 counterpart
            // to negate, hence its own case. One more than that falls through to a double.
            constexpr auto kMinMagnitude = static_cast<std::uint64_t>(INT64_MAX) + 1;
            if (magnitude <= kMinMagnitude) {
                out = magnitude == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(begin, p_, value);
        // from_chars leaves `value` untouched when out of range, without telling large from small.
        // The second reading does: 1e-400 becomes 0 and is kept, 1e400 becomes infinity and is
        // refused below.
        if (ec == std::errc::result_out_of_range) {
            value = read_out_of_range(std::string_view(begin, static_cast<std::size_t>(p_ - begin)));
        } else if (ec != std::errc{} || end != p_) {
            return fail("invalid number");
        }
        if (!std::isfinite(value)) return fail("a number past the double range");
        out = value;
        return true;
    }

    const char* start_;
    const char* p_;
    const char* end_;
    std::size_t max_depth_;
    JsonParseError error_;
};

}  // namespace

// The limit itself goes into the too-deep error, while other faults carry the parser's text with
// its byte offset.
Result<json> parse_json_text(std::string_view text, std::size_t max_depth) {
    auto parsed = Parser(text, max_depth).run();
    if (auto* error = std::get_if<JsonParseError>(&parsed)) {
        if (error->too_deep) return std::unexpected(errors::lsp_message_too_deep(max_depth));
        return std::unexpected(errors::lsp_message_unreadable(std::move(error->text)));
    }
    return std::move(std::get<json>(parsed));
}

}  // namespace tarnwick::editor::lsp
