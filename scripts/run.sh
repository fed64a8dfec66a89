#!/usr/bin/env bash
# Sets up, builds and runs the game: windowed when a display is present, otherwise the
# headless autoplay. Extra arguments go to the program (e.g. --touch, --headless --autoplay).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default
exec ./build/default/needlehunt "$@"
