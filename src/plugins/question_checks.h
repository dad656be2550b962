// The checks a plugin's question passes before it is stored and shown: a pure function that hands
// back the message of the first failure, which goes back to the plugin as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::plugins {

inline constexpr std::size_t kPluginQuestionIdMaxBytes = 128;
inline constexpr std::size_t kPluginQuestionTextMaxChars = 300;
inline constexpr std::size_t kPluginQuestionMinOptions = 2;
inline constexpr std::size_t kPluginQuestionMaxOptions = 4;

// None when the question is acceptable; else the first failure's message (id, text, option count,
// then each option in order).
std::optional<std::string> check_plugin_question(std::string_view question_id, std::string_view text,
                                                 const std::vector<std::string>& options);

}  // namespace tarnwick::plugins
