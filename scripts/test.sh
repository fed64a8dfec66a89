#!/usr/bin/env bash
# Sets up, builds and runs every test: the layer check of the includes and the formatting check,
# the unit and end-to-end tests (ctest) in the default build, the short load test of the remote
# configuration against a real web server (bench/live_ops_load.py), the browser build's tests and
# session scripts in headless Chromium (scripts/web.sh --check, --scripts), then the same suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, then a bounded run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
python3 scripts/check_layers.py
bash scripts/check_format.sh
bash scripts/build.sh default
ctest --preset default
# The remote configuration against a real web server, short: 40 installs, three launches each.
# Each launch plays 60 simulated seconds: headless frames never wait for a network fetch, and a
# shorter launch can end, 40 at a time, before its fetch has gone out.
if [ "${NH_SKIP_LIVEOPS:-0}" != 1 ]; then
  python3 bench/live_ops_load.py --binary build/default/needlehunt --instances 40 \
    --concurrency 40 --seconds 60 --interval 20 --short
fi
if [ "${NH_SKIP_WEB:-0}" != 1 ]; then
  # Every browser test: the nine selections and a small level played by touch in portrait,
  # multi-touch, the atomic save, landscape with pause and resume, the offline load.
  bash scripts/web.sh --check
  # The end-to-end session scripts in the browser: start-up, menu flow, the offline start and
  # the failure reports (tests/web/script_test.py).
  bash scripts/web.sh --scripts
fi
if [ "${NH_SKIP_ASAN:-0}" != 1 ]; then
  bash scripts/build.sh asan
  ctest --preset asan
fi
if [ "${NH_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh
fi
