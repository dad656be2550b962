// The one way the publication work starts GitHub's `gh`: from an argument vector, never prompting,
// never printing update notices, secrets and request bodies only on its standard input. A non-zero
// exit is an answer, not a failure; the caller decides what it means.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace tarnwick::publishing {

namespace fs = std::filesystem;

// What one stream of gh is kept of at most; the rest is read and dropped, so gh never blocks.
inline constexpr std::size_t kGhStreamLimit = 32u << 20;

struct GhOutput {
    std::string out;  // lossy UTF-8, not trimmed; empty unless asked for
    int code = 0;
    std::string err;  // lossy UTF-8, trimmed
};

struct GhStatus {
    int code = 0;
    std::string err;
};

// The failure's message is one text: "gh could not be run: …", "gh has no standard input to write to",
// "gh did not take what it was given: …" or "gh did not finish: …". Without input gh's standard
// input is the null device; with one (even empty) it is a pipe given every byte and then closed.
Result<GhOutput> run_gh(const fs::path& folder, const std::vector<std::string>& args,
                        const std::optional<std::string>& input, bool keep_stdout);
// run_gh with standard output sent to the null device.
Result<GhStatus> run_gh_quiet(const fs::path& folder, const std::vector<std::string>& args,
                              const std::optional<std::string>& input = std::nullopt);

// run_gh as a value, so a caller can be handed another gh.
using GhRunner = std::function<Result<GhOutput>(const fs::path& folder, const std::vector<std::string>& args,
                                                const std::optional<std::string>& input, bool keep_stdout)>;

}  // namespace tarnwick::publishing
