#!/usr/bin/env bash
# The layout check, shown on a scratch copy: a file as .clang-format writes it passes, the same file
# with one line laid out otherwise fails and is named.
#   tests/format/check_format.sh <source folder>
set -euo pipefail
source=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source/.clang-format" "$scratch/"
mkdir -p "$scratch/src"
printf '// A file in the layout.\nint add(int a, int b) { return a + b; }\n' >"$scratch/src/try.h"
"$source/scripts/check-format" "$scratch/src" || { echo "a file in the layout was refused" >&2; exit 1; }
printf 'int  planted (int a,int b){return a+b ;}\n' >>"$scratch/src/try.h"
if "$source/scripts/check-format" "$scratch/src" 2>"$scratch/err"; then
    echo "a misformatted file passed the check" >&2
    exit 1
fi
grep -q "src/try.h" "$scratch/err" || { echo "the check did not name the file:" >&2; cat "$scratch/err" >&2; exit 1; }
# What --fix writes passes again.
"$source/scripts/check-format" --fix "$scratch/src"
"$source/scripts/check-format" "$scratch/src"
echo "the layout check refuses a misformatted file and passes what --fix writes"
