#include "core/json_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/utf8.h"

namespace tarnwick::app {
namespace {

// A quote, a backslash or a control character, escaped.
void append_escaped_byte(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 0xF];
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

constexpr std::uint64_t byte_ones = 0x0101010101010101ULL;
constexpr std::uint64_t byte_highs = 0x8080808080808080ULL;

// Whether any of the eight bytes of `word` is zero.
constexpr std::uint64_t has_zero_byte(std::uint64_t word) { return (word - byte_ones) & ~word & byte_highs; }

// Whether any of the eight bytes of `word` is a quote or a backslash.
constexpr bool has_quote_or_backslash(std::uint64_t word) {
    return (has_zero_byte(word ^ (byte_ones * '"')) | has_zero_byte(word ^ (byte_ones * '\\'))) != 0;
}

// Whether any of the eight bytes of `word` needs a look of its own: a control, a quote, a backslash
// or a byte of a multi-byte sequence.
constexpr bool needs_attention(std::uint64_t word) {
    const std::uint64_t below_space = (word - byte_ones * 0x20) & ~word & byte_highs;
    return below_space != 0 || has_quote_or_backslash(word) || (word & byte_highs) != 0;
}

// Where the first quote or backslash from `at` is, or the end: a flood's text is read eight bytes
// at a time.
std::size_t quote_or_backslash(std::string_view in, std::size_t at) {
    while (at + 8 <= in.size()) {
        std::uint64_t word;
        std::memcpy(&word, in.data() + at, 8);
        if (has_quote_or_backslash(word)) break;
        at += 8;
    }
    while (at < in.size() && in[at] != '"' && in[at] != '\\') ++at;
    return at;
}

std::optional<std::uint32_t> hex4(std::string_view text) {
    if (text.size() < 4) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + 4, value, 16);
    if (error != std::errc() || end != text.data() + 4) return std::nullopt;
    return value;
}

}  // namespace

void append_json_string_body(std::string& out, std::string_view s) {
    // Room for the common case up front, so the runs below never reallocate one by one.
    out.reserve(out.size() + s.size() + s.size() / 8 + 8);
    const char* data = s.data();
    const std::size_t size = s.size();
    // Bytes that stay as they are go out in runs; `run` is where the pending run starts.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < size) {
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if (needs_attention(word)) break;
            i += 8;
        }
        if (i == size) break;
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const Utf8Unit unit = decode_utf8(s.substr(i));
            if (unit.valid) {
                i += unit.length;
                continue;
            }
            out.append(data + run, i - run);
            out += utf8_replacement;
            i += unit.length;
        } else {
            out.append(data + run, i - run);
            append_escaped_byte(out, c);
            ++i;
        }
        run = i;
    }
    out.append(data + run, size - run);
}

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    append_json_string_body(out, s);
    out += '"';
}

std::size_t utf8_complete_prefix(std::string_view bytes) {
    // Only the last three bytes can begin a character that is still incomplete.
    const std::size_t from = bytes.size() > 3 ? bytes.size() - 3 : 0;
    for (std::size_t at = bytes.size(); at > from;) {
        --at;
        const auto c = static_cast<unsigned char>(bytes[at]);
        if (c < 0x80) return bytes.size();
        if (c >= 0xC2 && c <= 0xF4) {
            const Utf8Unit unit = decode_utf8(bytes.substr(at));
            // A valid beginning cut short by the end: its length is the bytes it had.
            const bool cut_short = !unit.valid && at + unit.length == bytes.size();
            return cut_short ? at : bytes.size();
        }
        if (c >= 0xC0) return bytes.size();  // a byte that begins nothing
    }
    return bytes.size();
}

void JsonStringStream::push(std::string& out, std::string_view chunk) {
    if (held_size_ > 0) {
        // Only the held character and the few bytes that may end it are joined.
        char joined[8];
        std::memcpy(joined, held_, held_size_);
        const std::size_t taken = std::min<std::size_t>(4, chunk.size());
        std::memcpy(joined + held_size_, chunk.data(), taken);
        const std::string_view both(joined, held_size_ + taken);
        const std::size_t complete = utf8_complete_prefix(both);
        if (complete == 0) {
            // Still not ended: the chunk was shorter than what the character lacks.
            std::memcpy(held_, both.data(), both.size());
            held_size_ = both.size();
            return;
        }
        const Utf8Unit unit = decode_utf8(both);
        append_json_string_body(out, both.substr(0, unit.length));
        // The held bytes are a valid beginning, so the unit always reaches into the chunk.
        chunk.remove_prefix(unit.length - held_size_);
        held_size_ = 0;
    }
    const std::size_t complete = utf8_complete_prefix(chunk);
    append_json_string_body(out, chunk.substr(0, complete));
    held_size_ = chunk.size() - complete;
    std::memcpy(held_, chunk.data() + complete, held_size_);
}

void JsonStringStream::finish(std::string& out) {
    if (held_size_ == 0) return;
    held_size_ = 0;
    out += utf8_replacement;
}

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

// Plain runs are copied whole.
bool read_json_string(std::string_view& in, std::string& out) {
    if (in.empty() || in.front() != '"') return false;
    std::size_t at = 1;
    for (;;) {
        const std::size_t stop = quote_or_backslash(in, at);
        if (stop == in.size()) return false;
        out.append(in.data() + at, stop - at);
        if (in[stop] == '"') {
            in.remove_prefix(stop + 1);
            return true;
        }
        if (stop + 1 >= in.size()) return false;
        const char escape = in[stop + 1];
        at = stop + 2;
        switch (escape) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto code = hex4(in.substr(at));
                if (!code) return false;
                at += 4;
                if (*code >= 0xd800 && *code < 0xdc00) {
                    // A pair stands for one character; a half alone is not text.
                    std::optional<std::uint32_t> low;
                    if (in.substr(at, 2) == "\\u") low = hex4(in.substr(at + 2));
                    if (low && *low >= 0xdc00 && *low < 0xe000) {
                        at += 6;
                        *code = 0x10000 + ((*code - 0xd800) << 10) + (*low - 0xdc00);
                    } else {
                        *code = 0xfffd;
                    }
                } else if (*code >= 0xdc00 && *code < 0xe000) {
                    *code = 0xfffd;
                }
                app::append_utf8(out, static_cast<char32_t>(*code));
                break;
            }
            default:
                return false;
        }
    }
}

}  // namespace tarnwick::app
