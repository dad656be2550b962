// The tools installer's failures, whose message is what the user reads, and the install events that
// stream one install's progress to the page.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace tarnwick::installer {

// A download's failures are the table's download rows (errors::download_unavailable, download_status,
// download_too_large, download_cancelled, download_refused); an install's are its install rows, a
// download's failure among them as it is, but a cancelled download as errors::install_cancelled.
AppError install_failure(AppError download);
// An install command that exited unsuccessfully: "`<command>` failed with exit code <n>: <output>",
// without the code when it has none.
AppError command_failed(std::string command, std::optional<std::int32_t> code, std::string output);
// Only a network that could not be reached counts as unavailable in the failure event.
bool network_unavailable(const AppError& error);
// Whether a download was answered with this HTTP status.
bool answered_with(const AppError& error, std::uint16_t status);

template <class T = void>
using Unpacked = Result<T>;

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
