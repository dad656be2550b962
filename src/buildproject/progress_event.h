// A build's progress as its command's channel carries it to the front end: one compact JSON object
// per event, tagged by `type`, optional members always written (null when absent).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"

namespace tarnwick::buildproject {

enum class BuildTool { maven, gradle, cargo, go, typescript };
enum class Severity { error, warning, info };

std::string_view to_text(BuildTool tool);
std::string_view to_text(Severity severity);

struct BuildMessage {
    std::string root;
    Severity severity = Severity::info;
    std::string text;
    std::optional<std::string> file;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
};

namespace progress {
struct Started {
    std::string root;
    BuildTool tool = BuildTool::maven;
};
struct Step {
    std::string root;
    std::string title;
    std::string command;
};
struct Output {
    std::string root;
    std::string text;
};
struct Message {
    BuildMessage message;
};
struct Progress {
    std::string root;
    std::optional<float> fraction;  // null when absent or not finite
    std::string text;
};
}  // namespace progress

using ProgressEvent =
    std::variant<progress::Started, progress::Step, progress::Output, progress::Message, progress::Progress>;

// The compact JSON text of the event, or the writer's failure as recordUnreadable (a text that is not
// UTF-8); an event that cannot be written is not sent.
Result<std::string> json_write_progress_event(ProgressEvent event);

// The shortest decimal that reads back as the same 32-bit value, written as a JSON number.
std::string shortest_float_text(float value);

}  // namespace tarnwick::buildproject
