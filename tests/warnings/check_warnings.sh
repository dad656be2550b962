#!/usr/bin/env bash
# Our code's warnings are errors (cmake/Warnings.cmake), shown on the real build: a copy of a file of
# each kind of target (a library, a program, a test suite, a benchmark) with an unused variable put
# in front is compiled with that file's own flags and must fail on -Werror; the copy without it must
# compile. A dropped Result fails alike.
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

planted='inline void planted_warning() { int unused = 0; }'
for file in "${files[@]}"; do
    if ! compile_with "$file" ""; then
        fail "$file does not compile as it is:"
    elif compile_with "$file" "$planted"; then
        fail "$file compiled with an unused variable:"
    elif ! grep -q "unused variable.*\[-Werror=unused-variable\]" "$scratch/out"; then
        fail "$file failed with an unused variable, but not on the warning made an error:"
    else
        echo "ok   $file: an unused variable fails its build"
    fi
done

# A Result dropped without a word fails the build the same way; one dropped through ignore_failure,
# which says why, compiles, and a reason left empty does not.
declared=$'#include "core/error.h"\ntarnwick::Result<int> planted_result();'
dropped="$declared"$'\ninline void planted_drop() { planted_result(); }'
named="$declared"$'\ninline void planted_drop() { tarnwick::ignore_failure(planted_result(), "the caller retries"); }'
unnamed="$declared"$'\ninline void planted_drop() { tarnwick::ignore_failure(planted_result(), ""); }'
for file in "${files[@]}"; do
    if compile_with "$file" "$dropped"; then
        fail "$file compiled with a dropped Result:"
    elif ! grep -q "ignoring return.*nodiscard.*\[-Werror=unused-result\]" "$scratch/out"; then
        fail "$file failed with a dropped Result, but not on the warning made an error:"
    elif ! compile_with "$file" "$named"; then
        fail "$file does not compile with a Result dropped through ignore_failure:"
    elif compile_with "$file" "$unnamed"; then
        fail "$file compiled with a Result dropped through ignore_failure without a reason:"
    else
        echo "ok   $file: a dropped Result fails its build; one dropped through ignore_failure with a reason compiles"
    fi
done

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
