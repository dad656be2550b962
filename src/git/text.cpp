/*
 * Splits printed text into lines, masks secrets and finds NUL bytes. The functions share no state;
 * the lines are views into the caller's text, which must outlive them.
 */
#include "git/text.h"

#include "core/shared_ops.h"
#include "core/utf8.h"

namespace tarnwick::git {

std::vector<std::string_view> output_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // An empty line between two feeds is kept, but "a\n" gives one line, since nothing is left
        // after it.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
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
        // For "abcdefgh", 8 characters, the tail begins at starts[4] and the mask is "····efgh".
        // Cutting at a character start keeps a multi-byte character whole.
        if (starts.size() > 7) mask += secret.substr(starts[starts.size() - 4]);
        out = app::replace_all(out, secret, mask);
    }
    return out;
}

bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace tarnwick::git
