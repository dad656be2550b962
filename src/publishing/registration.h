// One specification document registered on the coordination server with its past: the
// specification looked up or created, then every first-parent state of the document that the server
// does not hold yet published as a version, oldest first. Every path ends in a one-line answer; the
// stop flag tells the caller the server itself is failing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "stellwort/operations.h"
#include "stellwort/transport.h"

namespace tarnwick::publishing {

namespace fs = std::filesystem;

// Where a repository's specifications live on the server.
struct SpecificationHome {
    std::string repository;
    std::string domain;
};

struct DocumentStepResult {
    std::string detail;
    bool stop = false;
    std::string outcome;  // "ok" or "failed"
    bool operator==(const DocumentStepResult&) const = default;
};

// A refused or failed request: no answer (its text), a status alone, or a problem's code.
struct ServerFailure {
    struct Problem {
        std::string code;
        std::uint16_t status = 0;
    };
    std::variant<std::string, std::uint16_t, Problem> cause;
};

ServerFailure read_server_failure(std::uint16_t status, std::string_view body);
// The transport's text; "the server answered 503"; "the server answered 409: duplicate-path".
std::string describe_server_failure(const ServerFailure& failure);
std::string app_error_text(const AppError& error);

// The criterion identifiers that occur more than once, each once, in ascending order.
std::vector<std::string> repeated_criteria(std::span<const stellwort::Criterion> criteria);

DocumentStepResult register_specification_with_history(const fs::path& folder, std::string_view revision,
                                                       std::string_view path,
                                                       const stellwort::StellwortTransport& client,
                                                       const SpecificationHome& home);

}  // namespace tarnwick::publishing
