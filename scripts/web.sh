#!/usr/bin/env bash
# The browser build. `bash scripts/web.sh` builds build/web/ (index.html, needlehunt.js/.wasm,
# the packaged data, the configuration payload, the served script folder tests/) and serves it on
# localhost; `bash scripts/web.sh --check` builds it and runs the browser tests in headless
# Chromium (tests/web/browser_test.py), `--scripts` the session scripts in the browser
# (tests/web/script_test.py), each exiting non-zero when a test fails; `--build` only builds.
# NH_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-serve}"  # --check|--scripts [TEST_NAME...]: only those browser tests; --build: no test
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
mkdir -p "$out"
cp platform/web/index.html "$out/"
cp "$bld"/site/needlehunt.js "$bld"/site/needlehunt.wasm "$bld"/site/needlehunt.data "$out/"
cp data/remote_config.json "$out/remote_config.json"
# The served script folder (app/WebScript.h): the session scripts and the files they name, at
# their project paths, so that ?script=tests/e2e/menu_flow.nhs runs as it does headless.
find tests \( -name '*.nhs' -o -name '*.json' \) -print0 | xargs -0 cp --parents -t "$out/"
case "$mode" in
  --check)
    shift
    exec /usr/bin/python3 tests/web/browser_test.py "$out" "$@"
    ;;
  --scripts)
    shift
    exec /usr/bin/python3 tests/web/script_test.py "$out" "$@"
    ;;
  --build) ;;
  serve | "")
    port="${NH_WEB_PORT:-8080}"
    echo "Needle Hunt in a browser: http://localhost:$port/ (Ctrl+C stops)"
    exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$out" >/dev/null 2>&1
    ;;
  *)
    echo "usage: bash scripts/web.sh [--check|--scripts [TEST_NAME...]|--build]" >&2
    exit 2
    ;;
esac
