/*
 * Turns failures and progress into the forms the installer and the page work with. Some functions
 * convert or classify an AppError by its kind; the others write an InstallEvent as JSON, with
 * stage_name giving the text of a step. Nothing here keeps state.
 */
#include "installer/install_error.h"

namespace tarnwick::installer {

// Installer::lead tests for install_cancelled to send a cancelled event and not a failed one, so a
// cancelled download has to change kind here. Other errors pass unchanged.
AppError install_failure(AppError download) {
    if (download.kind() == ErrorKind::download_cancelled) return errors::install_cancelled();
    return download;
}

AppError command_failed(std::string command, std::optional<std::int32_t> code, std::string output) {
    // The clause brings its own leading space and is empty without a code: 2 gives " with exit
    // code 2".
    std::string clause = code ? " with exit code " + std::to_string(*code) : std::string();
    return errors::install_command_failed(std::move(command), code, std::move(clause), std::move(output));
}

bool network_unavailable(const AppError& error) { return error.kind() == ErrorKind::download_unavailable; }

bool answered_with(const AppError& error, std::uint16_t status) {
    // The kind is tested first, so the data is read only for a status failure; a missing status
    // counts as 0.
    return error.kind() == ErrorKind::download_status && error.data().value("status", 0) == status;
}

std::string_view stage_name(InstallStage stage) {
    switch (stage) {
        case InstallStage::download:
            return "download";
        case InstallStage::verify:
            return "verify";
        case InstallStage::extract:
            return "extract";
        case InstallStage::run:
            return "run";
    }
    // Reached only by a value outside the enum.
    return "run";
}

// Writes just the fields that belong to the event's kind, since the others still hold their
// defaults.
nlohmann::ordered_json to_json(const InstallEvent& e) {
    nlohmann::ordered_json out;
    using K = InstallEvent::Kind;
    switch (e.kind) {
        case K::started:
            out["event"] = "started";
            out["tool"] = e.tool;
            out["origin"] = e.origin;
            out["command"] = e.command;
            out["managerNetwork"] = e.manager_network;
            break;
        case K::step:
            out["event"] = "step";
            out["stage"] = stage_name(e.stage);
            out["detail"] = e.detail;
            break;
        case K::output:
            out["event"] = "output";
            out["line"] = e.line;
            break;
        case K::progress:
            out["event"] = "progress";
            out["received"] = e.received;
            // An absent total means the size is unknown, which is not the same as 0.
            if (e.total) out["total"] = *e.total;
            break;
        case K::finished:
            out["event"] = "finished";
            out["tool"] = e.tool;
            break;
        case K::cancelled:
            out["event"] = "cancelled";
            out["tool"] = e.tool;
            break;
        case K::failed:
            out["event"] = "failed";
            out["tool"] = e.tool;
            out["message"] = e.message;
            out["networkUnavailable"] = e.network_unavailable;
            break;
    }
    return out;
}

}  // namespace tarnwick::installer
