/*
 * Cuts the blanks off both ends of a text and returns an owned copy, empty when only blanks were
 * there.
 */
#include "projects/text.h"

namespace tarnwick::projects {

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace tarnwick::projects
