#!/usr/bin/env bash
# Runs one session script in the windowed build on a virtual display (xvfb-run, 1280x720x24,
# Mesa's software OpenGL) with a fresh data folder, then checks the screenshots it took.
# Usage: run_windowed.sh NEEDLEHUNT SCRIPT ARTIFACTS
# The script's first lines may carry program arguments ("# args: --scene ..."). Its
# "screenshot NAME" files land in ARTIFACTS/<script name>/ (the program's --screenshot-dir),
# kept there with the run's log (out.log) as CI artefacts; each must exist, be window-sized
# (1280x720, or the arguments' --window-size WxH) and not be blank (tests/e2e/check_png.py). Exit 77 (a skipped test) when xvfb-run is not installed.
set -euo pipefail
bin="$1"
script="$2"
artifacts="$3"
here="$(cd "$(dirname "$0")" && pwd)"
name="$(basename "$script" .nhs)"
out="$artifacts/$name"

if ! command -v xvfb-run > /dev/null || ! command -v Xvfb > /dev/null; then
  echo "xvfb-run/Xvfb not installed: windowed test skipped"
  exit 77
fi

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
mkdir -p "$out"
rm -f "$out"/*.png "$out/out.log"

args="$(sed -n 's/^# args: //p' "$script" | head -n 1)"
# The window's size, and a virtual screen that holds it (a portrait window is taller than 720).
width=1280
height=720
if [[ "$args" =~ --window-size[[:space:]]+([0-9]+)x([0-9]+) ]]; then
  width="${BASH_REMATCH[1]}"
  height="${BASH_REMATCH[2]}"
fi
screen="$((width > 1280 ? width : 1280))x$((height > 720 ? height : 720))x24"
# The names the script writes, in order.
mapfile -t shots < <(sed -n 's/^[[:space:]]*screenshot[[:space:]]\+\([^[:space:]]\+\).*/\1/p' "$script")
if [ "${#shots[@]}" -eq 0 ]; then
  echo "$script takes no screenshot"
  exit 1
fi

# xvfb-run -a can pick the same display as a server starting in parallel: start from a random
# number and try again when the server did not come up.
rc=1
for attempt in 1 2 3; do
  set +e
  # shellcheck disable=SC2086
  xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 $screen -nolisten tcp" \
    "$bin" --script "$script" --data-dir "$data" --screenshot-dir "$out" $args \
    > "$out/out.log" 2>&1
  rc=$?
  set -e
  if ! grep -q "Xvfb failed to start" "$out/out.log"; then break; fi
  echo "Xvfb did not start (attempt $attempt)"
  sleep 1
done
grep -v '^ALSA lib' "$out/out.log" | tail -n 40
if grep -q "No display available" "$out/out.log"; then
  echo "the program did not open a window"
  exit 1
fi
if [ "$rc" -ne 0 ]; then
  echo "needlehunt exited with $rc"
  exit "$rc"
fi
files=()
for s in "${shots[@]}"; do files+=("$out/$s"); done
python3 "$here/check_png.py" "$width" "$height" "${files[@]}"
