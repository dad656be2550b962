#!/usr/bin/env bash
# The error check, shown on a scratch tree: what the test build's run sees passes (a failure in any
# Expected, whatever its error type or area; comments and strings are not code); each planted
# failure the run cannot see fails and is named: a failure handed back through a parameter, a plain
# std::expected, a failure answered as an optional AppError or a bare error code, a result dropped
# by a cast (the drops named as kept on purpose pass), and each shape that carries a text as a
# failure (a bool beside a text written back, a pair, a variant, an optional text empty when all
# went well) once another area names it, while inside its area it passes.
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
Result<std::string> name();
Result<std::vector<std::string>> names();
inline constexpr const char* kHelp = "std::expected<int, std::string> and struct HelpError";
inline constexpr long kBig = 1'000'000;
struct ErrorBudget {};
using Name = std::string;
Result<Name> name_of(int id);
Expected<int, std::error_code> open_fd(const char* path);
Expected<int, std::error_code> open_expected(const char* path);
void amend(AppError& error);
void fill(std::string& out, std::vector<std::string>* lines);
bool check(const std::string& error, std::string&& reason, const std::error_code& ec);
using Rename = std::function<Expected<void, std::error_code>(const fs::path& from, const fs::path& to)>;
std::error_code last_error();
void report(const std::error_code& ec);
auto distance(const Point* a) -> int;
struct LoadFailure { int index; };
Expected<int, LoadFailure> load_inside(int id);
struct ScanProblem { std::string file; };
std::vector<ScanProblem> scan();
CPP
cat >"$scratch/src/area/room/user.cpp" <<'CPP'
Expected<int, area::LoadFailure> kept = std::unexpected(area::LoadFailure{1});
std::error_code last_error() { return {errno, std::generic_category()}; }
struct Gather { std::optional<AppError> first_failure; };
void opened(int fd) {
    std::error_code ec(errno ? errno : ENOENT, std::generic_category());
    std::error_code made(fd, std::system_category());
    report(ec);
}
CPP
cat >"$scratch/src/other/report.cpp" <<'CPP'
std::vector<area::ScanProblem> problems = area::scan();
CPP
"$check" "$scratch/src" || { echo "headers that use Result<T> were refused" >&2; exit 1; }

# A failure in an Expected of any error type, in a header or crossing areas, is the run's to see.
seen_by_the_run=(
    'Expected<int, std::string> read_expected(int fd);'
    $'Expected<\n    std::vector<int>,\n    std::string>\nread_all();'
    'struct ParseError { std::string message; };'
    'enum class LoadError { missing, unreadable };'
    $'using Text = std::string;\nExpected<int, Text> read_text();'
    'Expected<int, AppError> load(int id);'
)
for body in "${seen_by_the_run[@]}"; do
    printf '%s\n' "$body" >"$scratch/src/area/planted.h"
    printf '%s\n' 'Expected<int, area::LoadFailure> took = area::load_inside(1);' >"$scratch/src/other/planted.cpp"
    "$check" "$scratch/src" || { echo "a failure the run sees was refused: $body" >&2; exit 1; }
done
rm "$scratch/src/area/planted.h" "$scratch/src/other/planted.cpp"

planted=(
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
    if grep -qE "fine\.h:[0-9]+: |/core/[a-z_]+\.h:|ScanProblem" "$scratch/err"; then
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

# A failure in a standard type, in any file of src: a plain std::expected outside core, a
# std::optional<AppError> or a bare std::error_code answered by a function, a lambda or a function
# type.
standard=(
    'std::expected<int, AppError> parse(int x);'
    'void count() { std::expected<int, Fault> counted = tally(); use(counted); }'
    'std::optional<AppError> check_request(const Request& request);'
    $'std::optional<AppError> Checker::check(const Request& request,\n                                       int depth) const {\n    return std::nullopt;\n}'
    'auto refusal = [&](int id) -> std::optional<AppError> { return std::nullopt; };'
    'std::error_code move_file(const fs::path& from, const fs::path& to);'
    'std::error_code flush() { return sync_all(); }'
    'auto wire = [&](int target) -> std::error_code { return {}; };'
    'using Mover = std::function<std::error_code(const fs::path&, const fs::path&)>;'
)
for body in "${standard[@]}"; do
    refused area/planted.cpp "$body" \
        "area/planted\.cpp:[0-9]+: (a plain std::expected|.* answers a failure as a)" \
        "a failure in a standard type"
done
rm "$scratch/src/area/planted.cpp"
"$check" "$scratch/src"

# A result dropped by a cast: a failure goes through ignore_failure; a call named in the check's
# exemptions, a variable, a parameter list `(void)` and a cast in a comment or a text pass.
cat >"$scratch/src/area/room/drops.cpp" <<'CPP'
const TSLanguage* tree_sitter_bash(void);
using Callback = void (*)(void);
void keep(int unused, Channel& channel, platform::Child& child) {
    (void)unused;
    (void)channel.send(json(1));
    if (unused) (void)!::write(pipe_fd, &byte, 1);
    ignore_failure(child.wait(), "reaped only");
    // (void)child.wait(); once dropped it
    log("static_cast<void>(child.wait())");
}
CPP
"$check" "$scratch/src" || { echo "drops kept on purpose were refused" >&2; exit 1; }
drops=(
    'void reap(Child& child) { (void)child.wait(); }'
    'void reap(Child* child) { (void) child->wait(); }'
    $'void clear(int fd) {\n    if (fd >= 0) (void)app::beneath::remove_entry(fd, "old");\n}'
    'void end(Pty* pty) { (void)(*pty)->kill(); }'
    $'void save() {\n    (void)TRY(\n        write_record(path, [&] { return bytes(); }));\n}'
    'void save(const fs::path& path) { static_cast<void>(app::write_file_atomic(path, "{}", false)); }'
    'void save_too(const fs::path& path) { std::ignore = app::write_file_atomic(path, "{}", false); }'
    'void reap_later(Child& child) { return void(child.wait()); }'
    'void walk() { (void)walk_each<Entry>(root, [&](const Entry& e) { seen.push_back(e); return true; }); }'
)
for body in "${drops[@]}"; do
    refused other/dropped.cpp "$body" "other/dropped\.cpp:[0-9]+: .* on a call to " "a dropped result"
done
rm "$scratch/src/other/dropped.cpp"
"$check" "$scratch/src"
# A text carried as a failure by its shape, whatever the names: refused once a file of another area
# that includes the header names it; kept inside its area, or a text that is no failure, it passes.
shapes=(
    'bool parse_line|bool parse_line(std::string_view text, std::string& diagnostics);'
    'bool load_into|bool load_into(int id, std::optional<std::string>* told);'
    'bool fill_unnamed|bool fill_unnamed(int id, std::string&);'
    'try_save|std::pair<bool, std::string> try_save(int id);'
    'parse_count|std::variant<int, std::string> parse_count(std::string_view text);'
    'Parsed|using Parsed = std::variant<Row, std::vector<int>, std::string>;'
)
for shape in "${shapes[@]}"; do
    name=${shape%%|*} name=${name#bool }
    printf 'namespace area {\n%s\n}\n' "${shape#*|}" >"$scratch/src/area/shaped.h"
    # Inside its area it is the area's own.
    printf '#include "area/shaped.h"\nauto used = area::%s;\n' "$name" >"$scratch/src/area/room/uses.cpp"
    "$check" "$scratch/src" || { echo "a shape kept inside its area was refused: ${shape#*|}" >&2; exit 1; }
    rm "$scratch/src/area/room/uses.cpp"
    refused other/uses.cpp $'#include "area/shaped.h"\nauto used = area::'"$name"';' \
        "area/shaped\.h:[0-9]+: .*\($name; " "the shape ${shape#*|} named in another area"
done
rm "$scratch/src/other/uses.cpp"
# An optional text that is empty when all went well and otherwise says what went wrong.
cat >"$scratch/src/area/shaped.h" <<'CPP'
namespace area {
std::optional<std::string> check_name(std::string_view name);
std::optional<std::string> env_value(std::string_view name);
std::optional<std::string> os_name(int os);
}
CPP
cat >"$scratch/src/area/shaped.cpp" <<'CPP'
std::optional<std::string> check_name(std::string_view name) {
    if (name.empty()) return "the name is empty";
    if (auto opened = open(name); !opened) return opened.error().message();
    return std::nullopt;
}
std::optional<std::string> env_value(std::string_view name) {
    if (const char* v = std::getenv(std::string(name).c_str())) return std::string(v);
    return std::nullopt;
}
std::optional<std::string> os_name(int os) {
    if (os == 1) return "linux";
    return std::nullopt;
}
CPP
printf '#include "area/shaped.h"\nauto a = area::env_value("HOME");\nauto b = area::os_name(1);\n' >"$scratch/src/other/uses.cpp"
"$check" "$scratch/src" || { echo "an optional text that is a value was refused" >&2; exit 1; }
refused other/uses.cpp $'#include "area/shaped.h"\nauto refused = area::check_name("");' \
    "area/shaped\.h:2: an optional text that is empty when all went well \(check_name; " \
    "an optional text that says what went wrong, named in another area"
rm "$scratch/src/other/uses.cpp" "$scratch/src/area/shaped.h" "$scratch/src/area/shaped.cpp"
echo "the error check refuses each planted failure the run cannot see (a parameter, a standard failure type, a shape, a dropped result) and passes every Expected"
