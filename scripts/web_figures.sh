#!/usr/bin/env bash
# The browser build's figures for docs/performance.md ("Web"): builds the site
# (scripts/web.sh --build), the trivial emscripten program the start-up is compared with
# (tests/web/trivial/) and a 2,000-prop level, then measures in headless Chromium
# (tests/web/figures.py: download sizes, navigation to the menu being interactive against the
# trivial page, frames per second and main-thread ms per frame, peak JS heap and wasm memory).
# Slow (a few minutes) and load-sensitive: not part of CI. Extra arguments go to figures.py
# (--rounds N, --seconds S, --before SITE: an earlier build's site folder, its start-up measured in
# the same rounds).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/web.sh --build
export NODE_PATH=/usr/share/nodejs
out=build/web
mkdir -p "$out/figures/trivial" "$out/tests/figures"
emcc -O3 -sENVIRONMENT=web tests/web/trivial/trivial.c -o "$out/figures/trivial/trivial.js"
cp tests/web/trivial/index.html "$out/figures/trivial/"
python3 scripts/gen_gameplay_scene.py --props 2000 --out "$out/tests/figures/props_2000.json" > /dev/null
exec /usr/bin/python3 tests/web/figures.py "$out" "$@"
