#!/usr/bin/env bash
# Runs one end-to-end session script headless in a fresh data folder.
# Usage: run_script.sh NEEDLEHUNT SCRIPT
# A script's first lines may carry program arguments: "# args: --scene GamePlay --offline".
# If SCRIPT.second.nhs exists beside it (for a.nhs: a.second.nhs), it runs next with the same
# data folder (a second launch of the game: saved choices must be back).
set -euo pipefail
bin="$1"
script="$2"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
run() {
  local s="$1"
  local args
  args="$(sed -n 's/^# args: //p' "$s" | head -n 1)"
  # shellcheck disable=SC2086
  "$bin" --headless --script "$s" --data-dir "$data" $args
}
run "$script"
second="${script%.nhs}.second.nhs"
if [ -f "$second" ]; then run "$second"; fi
