// How the installer starts programs: the package-manager commands of an install (output streamed
// line by line, a cancel flag, a deadline), the short "--version" probes, and the program lookup on
// the installer's PATH value.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "installer/install_error.h"

namespace tarnwick::installer {

namespace fs = std::filesystem;

struct ToolCommand {
    std::string program;  // a bare name is looked up on the PATH value; one with a "/" is a path
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    friend bool operator==(const ToolCommand&, const ToolCommand&) = default;
};

// The environment pairs as name=value words, then the program and the arguments, one blank apart,
// unquoted: what the user reads.
std::string command_line_text(const ToolCommand& command);

using LineSink = std::function<void(const std::string& line)>;

// The lines kept of a command's output for its failure text.
inline constexpr std::size_t kKeptLines = 12;
inline constexpr std::chrono::seconds kCommandDeadline{1200};

// The program file of name on a PATH value (Linux rules: an executable regular file; a name with a
// "/" is taken as it stands).
std::optional<fs::path> find_on_path(std::string_view name, std::string_view path_value);

class Runner {
public:
    virtual ~Runner() = default;
    // Runs command in folder with PATH set to path_value; each output line reaches on_line on this
    // thread. The cancel flag and the deadline are looked at on every line and every 50 ms. A program
    // not found is errors::install_manager_missing, one that cannot be started or waited for
    // errors::install_io, a cancelled run errors::install_cancelled, and an unsuccessful exit
    // errors::install_command_failed with the command line and the last kKeptLines lines of output.
    virtual Result<void> run(const ToolCommand& command, const fs::path& folder,
                             const std::string& path_value, const std::atomic<bool>& cancel,
                             const LineSink& on_line) const = 0;
};

class ProcessRunner final : public Runner {
public:
    explicit ProcessRunner(std::chrono::milliseconds deadline = kCommandDeadline) : deadline_(deadline) {}
    Result<void> run(const ToolCommand& command, const fs::path& folder, const std::string& path_value,
                     const std::atomic<bool>& cancel, const LineSink& on_line) const override;

private:
    std::chrono::milliseconds deadline_;
};

// The program's standard output then its standard error, or none when it cannot start, exits
// non-zero or runs past five seconds (then its group is killed).
std::optional<std::string> run_capture(const fs::path& program, const std::vector<std::string>& args,
                                       const std::string& path_value);

}  // namespace tarnwick::installer
