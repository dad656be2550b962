#!/usr/bin/env bash
# The error-type check, shown on a scratch tree: headers that hand failures on as Result<T> pass
# (src/core may spell the error types out; comments and strings are not code); each planted
# header, alone beside them, fails and is named; so does each planted area failure named in
# another area, while one kept inside its area (its rooms included) and a record of problems pass.
#   tests/errors/check_errors.sh <source folder>
set -euo pipefail
check=$(cd "$1" && pwd)/scripts/check-errors
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src/core" "$scratch/src/area/room" "$scratch/src/other"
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
using Name = std::string;
Result<Name> name_of(int id);
std::expected<int, std::error_code> open_fd(const char* path);
Expected<int, std::error_code> open_expected(const char* path);
void amend(AppError& error);
void fill(std::string& out, std::vector<std::string>* lines);
bool check(const std::string& error, std::string&& reason, const std::error_code& ec);
using Rename = std::function<std::error_code(const fs::path& from, const fs::path& to)>;
auto distance(const Point* a) -> int;
struct LoadFailure { int index; };
std::expected<int, LoadFailure> load_inside(int id);
struct ScanProblem { std::string file; };
std::vector<ScanProblem> scan();
CPP
cat >"$scratch/src/area/room/user.cpp" <<'CPP'
std::expected<int, area::LoadFailure> kept = std::unexpected(area::LoadFailure{1});
CPP
cat >"$scratch/src/other/report.cpp" <<'CPP'
std::vector<area::ScanProblem> problems = area::scan();
CPP
"$check" "$scratch/src" || { echo "headers that use Result<T> were refused" >&2; exit 1; }

planted=(
    'std::expected<int, std::string> read(int fd);'
    'Expected<int, std::string> read_expected(int fd);'
    $'std::expected<\n    std::vector<int>,\n    std::string>\nread_all();'
    'using Answer = std::expected<Row, ::std::string>;'
    'std::expected<std::map<std::string, int>, std::string> table();'
    'struct ParseError { std::string message; };'
    'class [[nodiscard]] WireError {};'
    'enum class LoadError { missing, unreadable };'
    'using FetchError = std::variant<int, long>;'
    'std::expected<int, std::string_view> peek();'
    $'using Text = std::string;\nstd::expected<int, Text> read_text();'
    $'typedef std::basic_string_view<char> Why;\nusing Told = Why;\nstd::expected<void, Told> tell();'
    'std::expected<int, area::Name> size_of(int id);'
    'template <class T> using Outcome = std::expected<T, Name>;'
    'bool parse(std::string_view text, std::string& error);'
    'bool parse_all(std::string_view text, std::string* error_text = nullptr);'
    'Status current(std::optional<std::string>* failure) const;'
    'void rename(const fs::path& from, const fs::path& to, std::error_code& ec);'
    'using Mover = std::function<void(const fs::path&, std::error_code&)>;'
    'bool load(int id, AppError* error);'
    'void load_later(int id, std::optional<AppError>& failure);'
)
# refused FILE BODY NAMED WHAT: the check fails with BODY in FILE, names what NAMED matches and
# nothing that is fine.
refused() {
    local file=$1 body=$2 named=$3 what=$4
    printf '%s\n' "$body" >"$scratch/src/$file"
    if "$check" "$scratch/src" 2>"$scratch/err"; then
        echo "the check passed $what:" >&2
        printf '%s\n' "$body" >&2
        exit 1
    fi
    grep -qE "$named" "$scratch/err" || { echo "the check did not name $what:" >&2; cat "$scratch/err" >&2; exit 1; }
    if grep -qE "fine\.h:[0-9]+: (std::expected|the type [A-Za-z]+Error|a failure handed)|/core/[a-z_]+\.h:|ScanProblem" "$scratch/err"; then
        echo "the check named what is fine:" >&2
        cat "$scratch/err" >&2
        exit 1
    fi
}
for body in "${planted[@]}"; do
    refused area/planted.h "$body" "area/planted.h:" "a planted header"
done
rm "$scratch/src/area/planted.h"
"$check" "$scratch/src"

# A failure of the area named in another area: as an expected's error, thrown, caught.
crossing=(
    'std::expected<int, area::LoadFailure> took = area::load_inside(1);'
    'auto failed = std::unexpected(area::LoadFailure{2});'
    'void start() { try { area::begin(); } catch (const area::PumpFailure& e) { report(e.index); } }'
)
cat >"$scratch/src/area/pump.h" <<'CPP'
namespace area {
struct PumpFailure : std::system_error { int index; };
}
CPP
for body in "${crossing[@]}"; do
    refused other/planted.cpp "$body" \
        "area/(fine|pump)\.h:[0-9]+: the type (LoadFailure|PumpFailure) of area is named in other" \
        "an area failure named in another area"
done
rm "$scratch/src/other/planted.cpp"
"$check" "$scratch/src"
echo "the error-type check refuses each planted header and crossing failure and passes Result<T>"
