#include "installer/install_error.h"

namespace tarnwick::installer {

std::string DownloadError::text() const {
    switch (kind) {
        case DownloadErrorKind::Unavailable:
            return "the network is unavailable: " + detail;
        case DownloadErrorKind::Status:
            return detail + " answered with status " + std::to_string(status);
        case DownloadErrorKind::TooLarge:
            return detail + " is larger than the editor downloads";
        case DownloadErrorKind::Cancelled:
            return "the download was cancelled";
        case DownloadErrorKind::Refused:
            return detail + " is not an address the editor downloads from";
    }
    return detail;
}

std::string InstallError::text() const {
    switch (kind) {
        case InstallErrorKind::UnknownTool:
            return detail + " is not a tool the editor installs";
        case InstallErrorKind::Busy:
            return detail + " is already being installed or removed";
        case InstallErrorKind::Network:
            return network.text();
        case InstallErrorKind::ChecksumMismatch:
            return "the download does not match the published SHA-256 (expected " + detail + ", got " +
                   computed + ")";
        case InstallErrorKind::Unreadable:
            return "the origin answered something the installer cannot read: " + detail;
        case InstallErrorKind::Archive:
            return "the archive could not be unpacked: " + detail;
        case InstallErrorKind::ManagerMissing:
            return detail + " is not installed, or it is not on the PATH, so it cannot install this tool";
        case InstallErrorKind::CommandFailed:
            return "`" + detail + "` failed" +
                   (code ? " with exit code " + std::to_string(*code) : std::string()) + ": " + output;
        case InstallErrorKind::ProgramMissing:
            return detail + " was not found after the install";
        case InstallErrorKind::Cancelled:
            return "the install was cancelled";
        case InstallErrorKind::NotInstallable:
        case InstallErrorKind::Io:
            return detail;
    }
    return detail;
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
    return "run";
}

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
