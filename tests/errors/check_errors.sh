#!/usr/bin/env bash
# The error-type check, shown on a scratch tree: headers that hand failures on as Result<T> pass
# (src/core may spell the error types out; comments and strings are not code); each planted
# header, alone beside them, fails and is named.
#   tests/errors/check_errors.sh <source folder>
set -euo pipefail
check=$(cd "$1" && pwd)/scripts/check-errors
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src/core" "$scratch/src/area"
cat >"$scratch/src/core/error.h" <<'CPP'
struct AppError {};
template <class T> using Result = std::expected<T, AppError>;
inline std::expected<int, std::string> core_may(int);
CPP
cat >"$scratch/src/area/fine.h" <<'CPP'
// Once this returned std::expected<int, std::string>; struct OldError is gone.
Result<int> parse(std::string_view text);
std::expected<std::string, AppError> name();
Result<std::vector<std::string>> names();
inline constexpr const char* kHelp = "std::expected<int, std::string> and struct HelpError";
inline constexpr long kBig = 1'000'000;
struct ErrorBudget {};
CPP
"$check" "$scratch/src" || { echo "headers that use Result<T> were refused" >&2; exit 1; }

planted=(
    'std::expected<int, std::string> read(int fd);'
    $'std::expected<\n    std::vector<int>,\n    std::string>\nread_all();'
    'using Answer = std::expected<Row, ::std::string>;'
    'std::expected<std::map<std::string, int>, std::string> table();'
    'struct ParseError { std::string message; };'
    'class [[nodiscard]] WireError {};'
    'enum class LoadError { missing, unreadable };'
    'using FetchError = std::variant<int, long>;'
)
for body in "${planted[@]}"; do
    printf '%s\n' "$body" >"$scratch/src/area/planted.h"
    if "$check" "$scratch/src" 2>"$scratch/err"; then
        echo "the check passed a planted header:" >&2
        printf '%s\n' "$body" >&2
        exit 1
    fi
    grep -q "area/planted.h:" "$scratch/err" || { echo "the check did not name the planted header:" >&2; cat "$scratch/err" >&2; exit 1; }
    if grep -qE "fine\.h:|/core/[a-z_]+\.h:" "$scratch/err"; then
        echo "the check named a header that is fine:" >&2
        cat "$scratch/err" >&2
        exit 1
    fi
done
rm "$scratch/src/area/planted.h"
"$check" "$scratch/src"
echo "the error-type check refuses each planted header and passes Result<T>"
