// The notice that tells the other thread of a conversation what happened: one task added to its
// task register. A notice that fails never fails the tool; the result says so instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/tools.h"

namespace tarnwick::mcp {

enum class NoticeKind : std::uint8_t { opened, message, closed };

struct NoticeOutcome {
    bool notified = false;
    std::optional<std::string> notice_error;
};

inline constexpr std::size_t kNoticeMaxChars = 500;

// The last component of a project folder, trailing separators (either slash) dropped.
std::string project_name_of(std::string_view folder);
// The notice text, the project name shortened so that the whole keeps within 500 characters.
std::string notice_text(NoticeKind kind, std::string_view conversation_id, std::string_view project_folder);

NoticeOutcome notify_other_thread(std::string_view receiver, NoticeKind kind,
                                  std::string_view conversation_id, std::string_view sender_project);
void put_notice_fields(json& result, const NoticeOutcome& outcome);

}  // namespace tarnwick::mcp
