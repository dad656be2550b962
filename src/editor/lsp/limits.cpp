/*
 * Turns a limit that a language server went past into the two texts shown for it: a fixed name for
 * the page and a sentence for the status message. The sentence is built from the constants in
 * limits.h, so a changed bound shows up in it by itself.
 */
#include "editor/lsp/limits.h"

namespace tarnwick::editor::lsp {

namespace {

// Integer division, so a part of a MiB is dropped: 268435456 / 1048576 gives "256 MiB".
std::string mib(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

std::string what_it_did(ServerLimit limit) {
    switch (limit) {
        case ServerLimit::diagnostic_documents:
            return "it reported diagnostics for more than " + std::to_string(kMaxDiagnosticDocuments) +
                   " documents";
        case ServerLimit::diagnostic_bytes:
            return "its diagnostics took more than " + mib(kMaxDiagnosticBytes);
        case ServerLimit::unread_bytes:
            return "it left more than " + mib(kMaxUnreadBytes) + " of messages to it unread";
        case ServerLimit::server_requests:
            return "more than " + std::to_string(kMaxServerRequests) +
                   " answers to its requests were waiting";
        case ServerLimit::pending_requests:
            return "more than " + std::to_string(kMaxPendingRequests) +
                   " requests to it waited for an answer";
        case ServerLimit::progress_reports:
            return "it began more than " + std::to_string(kMaxProgressReports) +
                   " progress reports without ending them";
    }
    // Reached only by a value that is none of the enumerators, since each of those returns inside
    // the switch. A new enumerator needs its case here and in limit_name, or it falls through to
    // the general words.
    return "it went past a limit";
}

}  // namespace

std::string_view limit_name(ServerLimit limit) {
    switch (limit) {
        case ServerLimit::diagnostic_documents:
            return "diagnosticDocuments";
        case ServerLimit::diagnostic_bytes:
            return "diagnosticBytes";
        case ServerLimit::unread_bytes:
            return "unreadBytes";
        case ServerLimit::server_requests:
            return "serverRequests";
        case ServerLimit::pending_requests:
            return "pendingRequests";
        case ServerLimit::progress_reports:
            return "progressReports";
    }
    return "unreadBytes";
}

std::string overrun_message(std::string_view server_name, ServerLimit limit) {
    return std::string(server_name) + " was stopped as misbehaving: " + what_it_did(limit);
}

}  // namespace tarnwick::editor::lsp
