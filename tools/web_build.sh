#!/usr/bin/env bash
# Builds the front end into a folder of the build tree (run by the build, see cmake/Assets.cmake).
#   web_build.sh <web folder> <output folder>
set -euo pipefail
web=$1
out=$2
if [[ ! -d "$web/node_modules" ]]; then
    echo "web_build: $web/node_modules is missing; run scripts/deps, which installs the front end's packages" >&2
    exit 1
fi
cd "$web"
npm run --silent build -- --outDir "$out" --emptyOutDir --logLevel warn
# The phone page: a bundle of its own, written beside the desktop's into the same folder.
npm run --silent build:phone -- --outDir "$out" --logLevel warn
