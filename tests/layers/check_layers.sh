#!/usr/bin/env bash
# The layer rule, shown on the real build: a copy of a library's source file with one more include is
# compiled with that library's own flags (from the build's compile_commands.json). An include that
# runs up a layer, or sideways against the declared area graph, must fail with "No such file"; the
# same copy without it must compile; an include with ".." must be refused by scripts/check-includes.
#   tests/layers/check_layers.sh <build folder> <source folder>
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

source "$source/tests/support/compile_with.sh"

failures=0
expect_refused() {
    local what=$1 file=$2 include=$3
    if compile_with "$file" "#include \"$include\""; then
        echo "FAIL $what: $file compiled with #include \"$include\""
        failures=$((failures + 1))
    elif ! grep -q "$include: No such file or directory" "$scratch/out"; then
        echo "FAIL $what: $file failed, but not because $include is out of its view:"
        cat "$scratch/out"
        failures=$((failures + 1))
    else
        echo "ok   $what: $file refuses #include \"$include\""
    fi
}
expect_built() {
    local what=$1 file=$2 include=$3
    if compile_with "$file" "${include:+#include \"$include\"}"; then
        echo "ok   $what: $file compiles${include:+ with #include \"$include\"}"
    else
        echo "FAIL $what: $file does not compile${include:+ with #include \"$include\"}:"
        cat "$scratch/out"
        failures=$((failures + 1))
    fi
}

# Up a layer: the core sees no area, no shell, no assembly.
expect_refused "core -> area" src/core/utf8.cpp threads/registry.h
expect_refused "core -> shell" src/core/utf8.cpp shell/shell.h
expect_refused "core -> assembly" src/core/utf8.cpp app/state.h
# Sideways against the graph: threads sits below windows, projects below threads.
expect_refused "threads -> windows" src/threads/names.cpp windows/registry.h
expect_refused "projects -> threads" src/projects/registry.cpp threads/registry.h
# Past a declared folder: uistate declares threads, which declares conversations; uistate does not.
expect_refused "uistate -> conversations through threads" src/uistate/store.cpp conversations/store.h
expect_refused "uistate -> tasks through threads" src/uistate/store.cpp tasks/records.h
expect_refused "uistate -> git inside threads" src/uistate/store.cpp threads/git/merge_state.h
# An area never sees the assembly, nor a shell back end.
expect_refused "area -> assembly" src/windows/registry.cpp app/application.h
expect_refused "area -> shell back end" src/windows/registry.cpp shell/http/loopback_shell.h
# The same files build as they are, and with an include along the graph.
expect_built "unchanged" src/core/utf8.cpp ""
expect_built "unchanged" src/threads/names.cpp ""
expect_built "along the graph" src/threads/names.cpp projects/registry.h
expect_built "along the graph" src/windows/registry.cpp threads/registry.h
# A declared folder's header finds what its own folder sees (threads/registry.h includes git/).
expect_built "header of a declared folder" src/uistate/store.cpp threads/registry.h

# An include with ".." or an absolute path would leave any view, quoted or in angle brackets (the
# search path holds folders above src/, the precompiled header's among them): the checker the build
# runs refuses each, and names its line.
escapes=(
    'threads/names.cpp|#include "../windows/registry.h"'
    'threads/names.cpp|#include "git/../../windows/registry.h"'
    'threads/names.cpp|#include "/usr/include/stdio.h"'
    'vcs/log/log.cpp|#include <../../src/threads/creation_intent.h>'
    'vcs/log/log.cpp|  #  include <threads/../windows/registry.h>'
    'vcs/log/log.cpp|#include </usr/include/stdio.h>'
)
for row in "${escapes[@]}"; do
    file=${row%%|*} include=${row#*|}
    rm -rf "$scratch/tree"
    mkdir -p "$scratch/tree/$(dirname "$file")"
    printf '#include "core/error.h"\n#include <vector>\n%s\n' "$include" >"$scratch/tree/$file"
    if "$source/scripts/check-includes" "$scratch/tree" >"$scratch/out" 2>&1; then
        echo "FAIL escape: scripts/check-includes let $include through in $file"
        failures=$((failures + 1))
    elif ! grep -qF "$file:3:$include" "$scratch/out" || grep -q ":[12]:" "$scratch/out"; then
        echo "FAIL escape: scripts/check-includes refused $file, but did not name the line $include alone:"
        cat "$scratch/out"
        failures=$((failures + 1))
    else
        echo "ok   escape: scripts/check-includes refuses $include in $file"
    fi
done
if ! "$source/scripts/check-includes" "$source/src" >"$scratch/out" 2>&1; then
    echo "FAIL the tree itself does not pass scripts/check-includes:"
    cat "$scratch/out"
    failures=$((failures + 1))
fi

if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
fi
