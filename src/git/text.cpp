#include "git/text.h"

#include "app/shared_ops.h"

namespace tarnwick::git {

Utf8Char decode_utf8_at(std::string_view text, std::size_t at) {
    static constexpr Utf8Char invalid{U'\uFFFD', 1};
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return invalid;
    }
    if (at + length > text.size()) return invalid;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (i == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return invalid;
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string lossy_utf8(std::string_view bytes) { return app::to_valid_utf8(bytes); }

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto c = decode_utf8_at(text, begin);
        if (!is_unicode_whitespace(c.value)) break;
        begin += c.length;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        auto c = decode_utf8_at(text, at);
        at += c.length;
        if (!is_unicode_whitespace(c.value)) end = at;
    }
    return text.substr(begin, end - begin);
}

std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        std::vector<std::size_t> starts;  // character starts, to take the last four characters
        for (std::size_t at = 0; at < secret.size(); at += decode_utf8_at(secret, at).length)
            starts.push_back(at);
        std::string mask = "····";
        if (starts.size() > 7) mask += secret.substr(starts[starts.size() - 4]);
        std::string replaced;
        std::size_t from = 0;
        for (auto hit = out.find(secret); hit != std::string::npos; hit = out.find(secret, from)) {
            replaced.append(out, from, hit - from);
            replaced += mask;
            from = hit + secret.size();
        }
        replaced.append(out, from);
        out = std::move(replaced);
    }
    return out;
}

}  // namespace tarnwick::git
