#!/usr/bin/env bash
# Our code's warnings are errors (cmake/Warnings.cmake), shown on the real build: a copy of a file of
# each kind of target (a library, a program, a test suite, a benchmark) with an unused variable put
# in front is compiled with that file's own flags and must fail on -Werror; the copy without it must
# compile. A dropped Result, SysResult or other Expected fails alike.
#   tests/warnings/check_warnings.sh <build folder> <source folder>
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$source/tests/support/compile_with.sh"

files=(src/core/utf8.cpp programs/tarnwick_mcp.cpp tests/core/utf8_test.cpp bench/lsp_documents_bench.cpp)
failures=0
fail() {
    echo "FAIL $1"
    cat "$scratch/out"
    failures=$((failures + 1))
}

# Each file compiles twice: as it is, with a Result, a SysResult and an Expected dropped through
# ignore_failure and a reason in front (it must compile), and with an unused variable, the three
# dropped without a word and a Result dropped through ignore_failure with an empty reason in front
# (each must fail it, on its own error).
declared=$'#include "core/beneath.h"\n#include "core/error.h"\ntarnwick::Result<int> planted_result();'
declared+=$'\ntarnwick::app::beneath::SysResult<void> planted_sys();'
declared+=$'\ntarnwick::Expected<int, std::string> planted_expected();'
named="$declared"$'\ninline void planted_named() { tarnwick::ignore_failure(planted_result(), "the caller retries"); }'
named+=$'\ninline void planted_named_sys() { tarnwick::ignore_failure(planted_sys(), "gone already is fine"); }'
named+=$'\ninline void planted_named_expected() { tarnwick::ignore_failure(planted_expected(), "a guess"); }'
faults="$declared"$'\ninline void planted_warning() { int unused = 0; }'
faults+=$'\ninline void planted_drop() { planted_result(); }'
faults+=$'\ninline void planted_drop_sys() { planted_sys(); }'
faults+=$'\ninline void planted_drop_expected() { planted_expected(); }'
faults+=$'\ninline void planted_unnamed() { tarnwick::ignore_failure(planted_result(), ""); }'
for file in "${files[@]}"; do
    if ! compile_with "$file" "$named"; then
        fail "$file does not compile as it is with a Result dropped through ignore_failure:"
    elif compile_with "$file" "$faults"; then
        fail "$file compiled with an unused variable and dropped Results:"
    elif ! grep -q "unused variable.*\[-Werror=unused-variable\]" "$scratch/out"; then
        fail "$file failed, but not on the unused variable made an error:"
    elif ! grep -q "ignoring return.*Result<int>.*nodiscard.*\[-Werror=unused-result\]" "$scratch/out"; then
        fail "$file failed, but not on the dropped Result made an error:"
    elif ! grep -q "ignoring return.*SysResult<void>.*nodiscard.*\[-Werror=unused-result\]" "$scratch/out"; then
        fail "$file failed, but not on the dropped SysResult made an error:"
    elif ! grep -q "ignoring return.*Expected<int, std::__cxx11::basic_string<char> >.*nodiscard.*\[-Werror=unused-result\]" "$scratch/out"; then
        fail "$file failed, but not on the dropped Expected made an error:"
    elif ! grep -q "a dropped failure says why" "$scratch/out"; then
        fail "$file failed, but not on the Result dropped through ignore_failure without a reason:"
    else
        echo "ok   $file: an unused variable, a dropped Result, SysResult or Expected and a drop without a reason each fail its build"
    fi
done

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
