#include "term/posix_quote.h"

namespace tarnwick::term {

std::string quote_posix_word(std::string_view word) {
    std::string quoted;
    quoted.reserve(word.size() + 2);
    quoted += '\'';
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::vector<std::string> quote_posix_words(std::optional<std::string_view> program,
                                           const std::vector<std::string>& args) {
    std::vector<std::string> words;
    words.reserve(args.size() + (program ? 1 : 0));
    if (program) words.push_back(quote_posix_word(*program));
    for (const auto& arg : args) words.push_back(quote_posix_word(arg));
    return words;
}

}  // namespace tarnwick::term
