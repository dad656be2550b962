// The one application error: a closed set of variants, each with its camelCase kind,
// its data members and its user message.
//
// Placeholder with a handful of variants; the full table replaces it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick {

enum class ErrorKind : std::uint16_t {
    no_home_dir,
    io_error,
    poisoned,
    not_implemented,
};

class AppError {
public:
    ErrorKind kind() const { return kind_; }
    // The camelCase kind name, e.g. "noHomeDir".
    std::string_view kind_name() const;
    // The user message.
    std::string message() const;
    // The data object (members in ascending byte order of name).
    nlohmann::json data() const;
    // What a failed removal or rollback left behind; empty for most kinds.
    std::vector<std::string> left_behind() const;
    // The four-member JSON value (members ordered by name).
    nlohmann::json to_json() const;
    // Compact JSON text with members in the order kind, message, leftBehind, data.
    std::string to_json_text() const;

    // Internal: built by the constructors in namespace errors.
    AppError(ErrorKind kind, std::vector<std::string> fields) : kind_(kind), fields_(std::move(fields)) {}

private:
    ErrorKind kind_;
    std::vector<std::string> fields_;
};

template <class T>
using Result = std::expected<T, AppError>;

namespace errors {
AppError no_home_dir();
AppError io_error(std::string description);
AppError poisoned();
AppError not_implemented(std::string what);
}  // namespace errors

// An operating-system input/output failure as ioError, its description taken whole.
AppError app_error_from_io(const std::error_code& ec);

}  // namespace tarnwick
