#!/usr/bin/env bash
# The install as a desktop sees it: `cmake --install` of the build into a scratch prefix puts the
# desktop entry where menus look (valid by desktop-file-validate, starting the installed program and
# naming the installed icon), the icon, and the man page, which man renders with every option the
# installed program's --help lists and none of the browser tests' options; the product guide in the
# installed program's resource folder (share/tarnwick), the Markdown file of the sources.
#   tests/install/check_install.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
status=0
fail() {
    echo "FAIL $1"
    status=1
}

if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    exit 1
fi

entry=$prefix/share/applications/tarnwick.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/tarnwick.svg
page=$prefix/share/man/man1/tarnwick.1
guide=$prefix/share/tarnwick/tarnwick.md
if [[ ! -f $entry ]]; then
    fail "no desktop entry at share/applications/tarnwick.desktop"
else
    if out=$(desktop-file-validate "$entry" 2>&1) && [[ -z $out ]]; then
        echo "ok   the desktop entry is valid"
    else
        fail "desktop-file-validate: $out"
    fi
    exec_program=$(sed -nE 's/^Exec=([^ ]+).*/\1/p' "$entry")
    [[ -x $prefix/bin/$exec_program ]] && echo "ok   Exec= starts bin/$exec_program" ||
        fail "Exec=$exec_program is not an installed program"
    icon_name=$(sed -nE 's/^Icon=(.*)/\1/p' "$entry")
    [[ $icon_name == tarnwick ]] && echo "ok   Icon= names the installed icon" || fail "Icon=$icon_name"
fi
if [[ ! -f $icon ]]; then
    fail "no icon at share/icons/hicolor/scalable/apps/tarnwick.svg"
elif rsvg-convert --width 48 --height 48 "$icon" -o "$scratch/icon.png" && [[ -s $scratch/icon.png ]]; then
    echo "ok   the icon draws"
else
    fail "the icon does not draw"
fi
if [[ ! -f $page ]]; then
    fail "no man page at share/man/man1/tarnwick.1"
else
    shown=$(MANWIDTH=100 man -l "$page" 2>&1 | col -b) || fail "man -l: $shown"
    [[ $shown == *"tarnwick - "* ]] && echo "ok   the man page has its name line" || fail "no NAME line in: $shown"
    mapfile -t listed < <("$prefix/bin/tarnwick" --help | sed -nE 's/^  (-[^ ]+( [A-Z]+)?) .*/\1/p')
    ((${#listed[@]} > 0)) || fail "the installed tarnwick --help lists no option"
    for option in "${listed[@]}"; do
        grep -qE "^ +${option}( |$)" <<<"$shown" && echo "ok   the man page holds $option" ||
            fail "the man page lacks $option"
    done
    [[ $shown != *--e2e* ]] && echo "ok   the man page holds no test option" || fail "the man page lists --e2e"
fi
if [[ ! -f $guide || -L $guide ]]; then
    fail "no guide at share/tarnwick/tarnwick.md"
else
    [[ $(head -c 2 "$guide") == "# " ]] && echo "ok   the guide is Markdown with its title" ||
        fail "the guide does not begin with a Markdown title"
    cmp -s "$guide" "$(dirname "$0")/../../resources/tarnwick.md" && echo "ok   the guide is the shipped one" ||
        fail "the installed guide differs from resources/tarnwick.md"
fi
exit $status
