#!/usr/bin/env bash
# The mechanical part of splitting src/app into the core layer (src/core) and the assembly (src/app),
# and of putting files into the folders that own them: moves files with `git mv` and rewrites every
# quoted include of a moved file. Nothing else: namespaces and contents are changed by hand.
#
# Re-runnable: a move whose source is gone (or whose target exists) is skipped, and the include
# rewrites find nothing left to rewrite the second time. It works on a tree that has gained files or
# includes since it was written, since every file under src/ tests/ bench/ programs/ tools/ is
# rewritten by the same table.
#
#   tools/restructure/layers.sh            run from anywhere inside the work tree
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"

# --- The moves: "old path|new path", relative to the top of the tree -----------------------------
moves=()

# The floor: what every layer may use.
for name in atomic_write channel clock command_call error error_log events folders json_limits json_strict log \
            log_channel panic percent runtime shared_ops store utf8; do
    moves+=("src/app/$name.h|src/core/$name.h" "src/app/$name.cpp|src/core/$name.cpp")
done
for name in command_index.h poison_lock.h try.h error_table.def; do
    moves+=("src/app/$name|src/core/$name")
done
# The error types the application error carries, and the editor's input/output error the atomic
# writer answers: part of the error model.
moves+=("src/editor/error.h|src/core/editor_error.h"
        "src/plugins/error.h|src/core/plugin_error.h"
        "src/editor/io_error.h|src/core/io_error.h")
# The log's producer side; the writer thread and the day files stay with diagnostics.
moves+=("src/diagnostics/record.h|src/core/log_record.h" "src/diagnostics/record.cpp|src/core/log_record.cpp"
        "src/diagnostics/json_text.h|src/core/json_text.h" "src/diagnostics/json_text.cpp|src/core/json_text.cpp")
# Reading the log back belongs to the diagnostics area.
moves+=("src/app/diagnostics_read.h|src/diagnostics/log_read.h"
        "src/app/diagnostics_read.cpp|src/diagnostics/log_read.cpp")
# Native dialogs need the window shell, which sits above the platform layer: an area of their own.
moves+=("src/platform/dialogs.h|src/dialogs/pickers.h" "src/platform/dialogs.cpp|src/dialogs/pickers.cpp"
        "src/app/dialogs.h|src/dialogs/save_path.h" "src/app/dialogs.cpp|src/dialogs/save_path.cpp")
# Records of areas that are not built yet.
moves+=("src/app/records.h|src/pending/records.h" "src/app/records.cpp|src/pending/records.cpp"
        "src/app/event_payloads.h|src/pending/event_payloads.h"
        "src/app/event_payloads.cpp|src/pending/event_payloads.cpp")
# The application context (configuration, capabilities, asset table) is what the window shell
# starts with.
for name in asset_table assets capabilities config; do
    moves+=("src/app/context/$name.h|src/shell/context/$name.h"
            "src/app/context/$name.cpp|src/shell/context/$name.cpp")
done
# Pieces that sat in the wrong area and made cycles.
moves+=("src/threads/owned_settings_window.h|src/windows/owned_settings_window.h"
        "src/threads/owned_settings_window.cpp|src/windows/owned_settings_window.cpp"
        "src/projects/thread_ids.h|src/threads/thread_ids.h"
        "src/projects/thread_ids.cpp|src/threads/thread_ids.cpp")

# Tests follow what they test: one test program per tests/<folder>.
for name in atomic_write clock error_kinds error_log error folders json_limits log_channel log runtime shared_ops \
            store utf8; do
    moves+=("tests/app/${name}_test.cpp|tests/core/${name}_test.cpp")
done
moves+=("tests/app/log_test_support.h|tests/support/log_test_support.h"
        "tests/diagnostics/json_text_test.cpp|tests/core/json_text_test.cpp"
        "tests/app/diagnostics_read_test.cpp|tests/diagnostics/log_read_test.cpp"
        "tests/app/records_test.cpp|tests/pending/records_test.cpp"
        "tests/platform/dialogs_test.cpp|tests/dialogs/pickers_test.cpp"
        "tests/platform/guide_test.cpp|tests/app/guide_test.cpp")

for move in "${moves[@]}"; do
    from=${move%%|*}
    to=${move##*|}
    if [[ -e "$from" && ! -e "$to" ]]; then
        mkdir -p "$(dirname "$to")"
        git mv "$from" "$to"
    fi
done

# --- The path rewrites: "old path|new path" ------------------------------------------------------
# Paths are written from the src/ (or tests/) root in includes, comments and docs alike.
rewrites=()
for move in "${moves[@]}"; do
    from=${move%%|*}
    to=${move##*|}
    case $from in
        src/*) rewrites+=("${from#src/}|${to#src/}") ;;
        tests/*) rewrites+=("${from#tests/}|${to#tests/}") ;;
    esac
done

# One sed program: a path counts where it does not continue a longer name on its left, so
# `"app/log.h"`, `\"app/log.h\"` (the asset generator writes an include into the file it makes) and
# `src/app/log.h` are rewritten, `myapp/log.h` is not.
program=""
for rewrite in "${rewrites[@]}"; do
    from=${rewrite%%|*}
    to=${rewrite##*|}
    program+="s#\\(^\\|[^A-Za-z0-9_]\\)${from//./\\.}#\\1${to}#g;"
done
mapfile -t files < <(git ls-files -- src tests bench programs tools docs README.md cmake |
                     grep -E '\.(h|hpp|c|cpp|def|md|cmake)$|CMakeLists\.txt$')
# Only the files that name a moved path are rewritten, so the others keep their times.
mapfile -t touched < <(grep -lF "$(printf '%s\n' "${rewrites[@]%%|*}")" "${files[@]}" || true)
if ((${#touched[@]})); then
    sed -i -e "$program" "${touched[@]}"
    # A rewritten include keeps its block sorted, as clang-format sorts it.
    python3 - "${touched[@]}" <<'PY'
import re, sys
for path in sys.argv[1:]:
    if not path.endswith((".h", ".hpp", ".cpp", ".c")):
        continue
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out, run = [], []
    for line in lines + [None]:
        if line is not None and re.match(r'#include "', line):
            run.append(line)
            continue
        out.extend(sorted(run))
        run = []
        if line is not None:
            out.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))
PY
fi

echo "layers.sh: ${#moves[@]} moves checked, ${#touched[@]} files with includes rewritten"
