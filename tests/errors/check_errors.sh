#!/usr/bin/env bash
# The error-type check, shown on a scratch tree: headers that hand failures on as Result<T> pass
# (src/core may spell the error types out; comments and strings are not code); each planted
# header, alone beside them, fails and is named; so does each planted area failure named in
# another area, while one kept inside its area (its rooms included) and a record of problems pass;
# each planted drop of a result by a cast fails, the drops named as kept on purpose pass; each shape
# that carries a text as a failure (a bool beside a text written back, a pair, a variant, an optional
# text empty when all went well) and each failure type whatever its name fails once another area
# names it, and passes inside its area.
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

# A failure in a standard type, in any file of src: a plain std::expected outside core, an Expected
# over AppError (Result<T> without its check), a std::optional<AppError> or a bare std::error_code
# answered by a function, a lambda or a function type.
standard=(
    'std::expected<int, AppError> parse(int x);'
    'void count() { std::expected<int, Fault> counted = tally(); use(counted); }'
    'Expected<int, AppError> load(int id);'
    'Expected<Paired, std::optional<AppError>> pair(std::string_view code);'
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
        "area/planted\.cpp:[0-9]+: (a plain std::expected|Expected<\.\.\., (std::optional<)?AppError>+ \(|.* answers a failure as a)" \
        "a failure in a standard type"
done
rm "$scratch/src/area/planted.cpp"
"$check" "$scratch/src"

# A failure of the area named in another area: as an expected's error, thrown, caught.
crossing=(
    'Expected<int, area::LoadFailure> took = area::load_inside(1);'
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
# A failure type of the area named in another, whatever it is called; a template's parameter, a
# name under another qualifier and a type of the same name in a file that does not include the
# header are not it.
cat >"$scratch/src/area/trouble.h" <<'CPP'
namespace area {
struct MergeTrouble { int code; };
Expected<int, MergeTrouble> merge(int id);
template <class E> std::optional<E> enum_from_text(std::string_view text);
}
CPP
cat >"$scratch/src/other/kinds.cpp" <<'CPP'
enum class Kind { MergeTrouble };
auto kind = Kind::MergeTrouble;
struct E {};
CPP
cat >"$scratch/src/other/own.cpp" <<'CPP'
struct MergeTrouble { std::string why; };
Expected<int, MergeTrouble> own_merge();
CPP
"$check" "$scratch/src" || { echo "a name that is not the area's failure type was refused" >&2; exit 1; }
troubles=(
    $'#include "area/trouble.h"\nauto took = area::merge(1);\nint code(const area::MergeTrouble& t) { return t.code; }'
    $'#include "area/trouble.h"\nvoid report(const MergeTrouble& trouble);'
)
for body in "${troubles[@]}"; do
    refused other/troubled.cpp "$body" "area/trouble\.h:2: the type MergeTrouble of area is named in other" \
        "a failure type whatever its name, named in another area"
done
rm "$scratch/src/other/troubled.cpp" "$scratch/src/other/kinds.cpp" "$scratch/src/other/own.cpp"
"$check" "$scratch/src"
echo "the error-type check refuses each planted header, standard failure type, shape, crossing failure and dropped result and passes Result<T>"
