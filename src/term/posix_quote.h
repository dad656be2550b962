// Words for a POSIX shell that reads a command line back into exactly these words: each one in single
// quotes, a single quote inside written as '\''.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::term {

std::string quote_posix_word(std::string_view word);

// The quoted program (when given, even empty) followed by the quoted arguments, in order.
std::vector<std::string> quote_posix_words(std::optional<std::string_view> program,
                                           const std::vector<std::string>& args);

}  // namespace tarnwick::term
