#include "git/text.h"

#include "core/utf8.h"

namespace tarnwick::git {

bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto unit = app::decode_utf8(text.substr(begin));
        if (!is_unicode_whitespace(unit.code_point)) break;
        begin += unit.length;
    }
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        auto unit = app::decode_utf8(text.substr(at));
        at += unit.length;
        if (!is_unicode_whitespace(unit.code_point)) end = at;
    }
    return text.substr(begin, end - begin);
}

std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets) {
    std::string out(text);
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        std::vector<std::size_t> starts;  // character starts, to take the last four characters
        for (std::size_t at = 0; at < secret.size();
             at += app::decode_utf8(std::string_view(secret).substr(at)).length)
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
