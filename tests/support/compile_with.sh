# shellcheck shell=bash
# Sourced by the build checks (tests/layers, tests/warnings), which set $build, $source and $scratch.
# compile_with <source file> <line>: compiles a copy of the file (relative to the source folder) with
# the line put in front, with the flags the build compiles the file with (its compile_commands.json),
# syntax only: 0 when it compiles, else the compiler's status; the compiler's messages go to
# $scratch/out.
compile_with() {
    local file=$1 line=$2
    local copy="$scratch/$(basename "$file")"
    { printf '%s\n' "$line"; cat "$source/$file"; } >"$copy"
    python3 - "$build/compile_commands.json" "$source/$file" "$copy" >"$scratch/command" <<'PY'
import json, os, shlex, sys
commands, original, copy = sys.argv[1:]

# The build compiles unity batches (cmake/Unity.cmake): the command of the batch that includes the
# file has the file's flags.
def compiles(entry):
    if entry["file"] == original:
        return True
    if "/unity/" not in entry["file"]:
        return False
    path = entry["file"] if os.path.isabs(entry["file"]) else os.path.join(entry["directory"], entry["file"])
    for line in open(path):
        if line.startswith('#include "'):
            included = os.path.normpath(os.path.join(os.path.dirname(path), line.split('"')[1]))
            if included == os.path.normpath(original):
                return True
    return False

for entry in json.load(open(commands)):
    if compiles(entry):
        original = entry["file"]
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        # Only the syntax: no object is written, the flags (include views, precompiled header) stay.
        out, skip = [], False
        for arg in args:
            if skip:
                skip = False
                continue
            if arg == "-o":
                skip = True
                continue
            out.append(copy if arg == original else arg)
        print(entry["directory"])
        # The copy finds what sits beside the file, as the file does.
        print(shlex.join(out + ["-iquote", os.path.dirname(sys.argv[2]), "-fsyntax-only"]))
        break
else:
    sys.exit("no compile command for " + original)
PY
    local directory command
    directory=$(sed -n 1p "$scratch/command")
    command=$(sed -n 2p "$scratch/command")
    (cd "$directory" && eval "$command") >"$scratch/out" 2>&1
}
