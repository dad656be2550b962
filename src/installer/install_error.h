// The tools installer's own error, whose text is what the user reads, the download error it carries,
// and the install events that stream one install's progress to the page.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnwick::installer {

enum class DownloadErrorKind : std::uint8_t { Unavailable, Status, TooLarge, Cancelled, Refused };

struct DownloadError {
    DownloadErrorKind kind = DownloadErrorKind::Unavailable;
    std::string detail;        // Unavailable: the reason; Status, TooLarge, Refused: the address
    std::uint16_t status = 0;  // Status

    static DownloadError unavailable(std::string reason) {
        return {DownloadErrorKind::Unavailable, std::move(reason)};
    }
    static DownloadError answered(std::string address, std::uint16_t status) {
        return {DownloadErrorKind::Status, std::move(address), status};
    }
    static DownloadError too_large(std::string address) {
        return {DownloadErrorKind::TooLarge, std::move(address)};
    }
    static DownloadError cancelled() { return {DownloadErrorKind::Cancelled, {}}; }
    // An address (or a redirect to one) that is not https on a known release origin.
    static DownloadError refused(std::string address) {
        return {DownloadErrorKind::Refused, std::move(address)};
    }

    std::string text() const;
    friend bool operator==(const DownloadError&, const DownloadError&) = default;
};

enum class InstallErrorKind : std::uint8_t {
    UnknownTool,
    Busy,
    Network,
    ChecksumMismatch,
    NotInstallable,
    Unreadable,
    Archive,
    ManagerMissing,
    CommandFailed,
    ProgramMissing,
    Cancelled,
    Io
};

struct InstallError {
    InstallErrorKind kind = InstallErrorKind::Io;
    // UnknownTool, Busy, ProgramMissing, ManagerMissing: the name; NotInstallable, Io: the text;
    // Unreadable, Archive: the detail (the archive reader's "xz: ...", "tar: ..."); ChecksumMismatch:
    // the expected digest; CommandFailed: the command line.
    std::string detail;
    std::string computed;              // ChecksumMismatch
    std::optional<std::int32_t> code;  // CommandFailed
    std::string output;                // CommandFailed
    DownloadError network;             // Network

    static InstallError archive(std::string message) {
        return {InstallErrorKind::Archive, std::move(message)};
    }
    static InstallError io(std::string message) { return {InstallErrorKind::Io, std::move(message)}; }
    static InstallError of(InstallErrorKind kind, std::string detail = {}) {
        return {kind, std::move(detail)};
    }
    static InstallError from(DownloadError error) {
        if (error.kind == DownloadErrorKind::Cancelled) return {InstallErrorKind::Cancelled};
        InstallError out{InstallErrorKind::Network};
        out.network = std::move(error);
        return out;
    }
    static InstallError mismatch(std::string expected, std::string computed) {
        InstallError out{InstallErrorKind::ChecksumMismatch, std::move(expected)};
        out.computed = std::move(computed);
        return out;
    }
    static InstallError command_failed(std::string command, std::optional<std::int32_t> code,
                                       std::string output) {
        InstallError out{InstallErrorKind::CommandFailed, std::move(command)};
        out.code = code;
        out.output = std::move(output);
        return out;
    }

    std::string text() const;
    // Only a network that could not be reached counts as unavailable in the failure event.
    bool network_unavailable() const {
        return kind == InstallErrorKind::Network && network.kind == DownloadErrorKind::Unavailable;
    }

    friend bool operator==(const InstallError&, const InstallError&) = default;
};

template <class T = void>
using Unpacked = std::expected<T, InstallError>;

// The most bytes one archive unpacks to: 1 GiB, reaching it exactly being allowed. It bounds each
// decoder's output and the file bytes an archive writes.
inline constexpr std::uint64_t unpack_budget = std::uint64_t{1} << 30;

enum class InstallStage : std::uint8_t { download, verify, extract, run };
std::string_view stage_name(InstallStage stage);

// One message of an install's event channel, written as a JSON object whose `event` names it.
struct InstallEvent {
    enum class Kind : std::uint8_t { started, step, output, progress, finished, cancelled, failed };
    Kind kind = Kind::step;
    std::string tool;                             // started, finished, cancelled, failed
    std::string origin;                           // started
    std::string command;                          // started
    bool manager_network = false;                 // started
    InstallStage stage = InstallStage::download;  // step
    std::string detail;                           // step
    std::string line;                             // output
    std::uint64_t received = 0;                   // progress
    std::optional<std::uint64_t> total;           // progress: left out when not known
    std::string message;                          // failed
    bool network_unavailable = false;             // failed

    static InstallEvent step(InstallStage stage, std::string detail) {
        InstallEvent e;
        e.kind = Kind::step;
        e.stage = stage;
        e.detail = std::move(detail);
        return e;
    }
    static InstallEvent progress(std::uint64_t received, std::optional<std::uint64_t> total) {
        InstallEvent e;
        e.kind = Kind::progress;
        e.received = received;
        e.total = total;
        return e;
    }
    friend bool operator==(const InstallEvent&, const InstallEvent&) = default;
};
nlohmann::ordered_json to_json(const InstallEvent& event);

}  // namespace tarnwick::installer
