/*
 * Decides whether a question a plugin wants to ask is acceptable, from its id, text and options
 * alone. The checks run in a fixed order and stop at the first that fails, so a question with
 * several faults reports just one. The text and each option go through the same length test.
 */
#include "plugins/question_checks.h"

#include <algorithm>

#include "core/utf8.h"

namespace tarnwick::plugins {
namespace {

bool question_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ':' || c == '/' || c == '-';
}

// Not blank once trimmed, and at most the limit in characters as given (blanks counted).
bool question_text_fits(std::string_view text) {
    if (app::trim_unicode_space(text).empty()) return false;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is C3 A9, two bytes
    // but one character.
    const auto chars =
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    return static_cast<std::size_t>(chars) <= kPluginQuestionTextMaxChars;
}

}  // namespace

std::optional<std::string> check_plugin_question(std::string_view question_id, std::string_view text,
                                                 const std::vector<std::string>& options) {
    // An empty id has to be refused on its own, since `all_of` is true for an empty range.
    if (question_id.empty() || question_id.size() > kPluginQuestionIdMaxBytes ||
        !std::ranges::all_of(question_id, question_id_byte))
        return "the question id must match [A-Za-z0-9._:/-]{1,128}";
    if (!question_text_fits(text))
        return "the question text must have 1 to " + std::to_string(kPluginQuestionTextMaxChars) +
               " characters";
    if (options.size() < kPluginQuestionMinOptions || options.size() > kPluginQuestionMaxOptions)
        return "a question has " + std::to_string(kPluginQuestionMinOptions) + " to " +
               std::to_string(kPluginQuestionMaxOptions) + " options, not " + std::to_string(options.size());
    for (const auto& option : options)
        if (!question_text_fits(option))
            return "each option must have 1 to " + std::to_string(kPluginQuestionTextMaxChars) +
                   " characters";
    return std::nullopt;
}

}  // namespace tarnwick::plugins
