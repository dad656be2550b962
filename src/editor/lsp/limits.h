// What one language server may make the program hold. Real servers stay far below each bound (they
// read what they are sent, answer what they are asked and report on the files they work on); a
// server past one is stopped as misbehaving, its diagnostics dropped, and left for the user to
// restart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::editor::lsp {

// Documents it has reported diagnostics for; an empty report counts too until the document closes,
// as its time is kept.
inline constexpr std::size_t kMaxDiagnosticDocuments = 50'000;
// What its diagnostics take: each one's record and texts.
inline constexpr std::size_t kMaxDiagnosticBytes = 64ULL * 1024 * 1024;
// Messages to it that it has not read yet.
inline constexpr std::size_t kMaxUnreadBytes = 256ULL * 1024 * 1024;
// Its requests whose answers wait: answers it has not read, and answers still being made.
inline constexpr std::size_t kMaxServerRequests = 10'000;
// Our requests waiting for its answer.
inline constexpr std::size_t kMaxPendingRequests = 10'000;
// Progress it began and has not ended.
inline constexpr std::size_t kMaxProgressReports = 10'000;

enum class ServerLimit : std::uint8_t {
    diagnostic_documents,
    diagnostic_bytes,
    unread_bytes,
    server_requests,
    pending_requests,
    progress_reports,
};

// The name the page reads: "diagnosticDocuments", "diagnosticBytes", "unreadBytes",
// "serverRequests", "pendingRequests", "progressReports".
std::string_view limit_name(ServerLimit limit);
// The status message of a server stopped for it: "clangd was stopped as misbehaving: it reported
// diagnostics for more than 50000 documents".
std::string overrun_message(std::string_view server_name, ServerLimit limit);

}  // namespace tarnwick::editor::lsp
