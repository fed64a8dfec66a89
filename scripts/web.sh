#!/usr/bin/env bash
# The browser build. `bash scripts/web.sh` builds build/web/ (index.html, needlehunt.js/.wasm,
# the packaged data, the configuration payload, the session scripts) and serves it on
# localhost; `bash scripts/web.sh --check` builds it and runs the browser tests in headless
# Chromium (tests/web/), exiting non-zero when one fails. NH_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-serve}"  # --check [TEST_NAME...]: only those browser tests
bash scripts/setup.sh web
bash scripts/web_deps.sh
export NODE_PATH=/usr/share/nodejs
jobs="${NH_JOBS:-$(nproc)}"
out=build/web
bld=build/web-build
if [ ! -f "$bld/build.ninja" ]; then
  emcmake cmake -S . -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$bld.configure.log" 2>&1 ||
    { cat "$bld.configure.log"; exit 1; }
fi
cmake --build "$bld" -j "$jobs" --target needlehunt
rm -rf "$out"
mkdir -p "$out/scripts"
cp platform/web/index.html "$out/"
cp "$bld"/site/needlehunt.js "$bld"/site/needlehunt.wasm "$bld"/site/needlehunt.data "$out/"
cp data/remote_config.json "$out/remote_config.json"
cp tests/e2e/*.nhs "$out/scripts/"
mkdir -p "$out/tests/e2e/fixtures"
cp tests/e2e/fixtures/*.json "$out/tests/e2e/fixtures/"
case "$mode" in
  --check)
    shift
    exec /usr/bin/python3 tests/web/browser_test.py "$out" "$@"
    ;;
  serve | "")
    port="${NH_WEB_PORT:-8080}"
    echo "Needle Hunt in a browser: http://localhost:$port/ (Ctrl+C stops)"
    exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$out" >/dev/null 2>&1
    ;;
  *)
    echo "usage: bash scripts/web.sh [--check]" >&2
    exit 2
    ;;
esac
