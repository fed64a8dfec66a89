#!/usr/bin/env bash
# Fails when a tracked C++ source or header is not formatted as .clang-format says. Run
# `bash scripts/check_format.sh --fix` to format them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2> "$log"; then
  grep -E '^[^ ].*: error:' "$log" | sed 's/:[0-9]*:[0-9]*: error:.*//' | sort -u | head -20
  echo "check_format: the files above are not formatted (bash scripts/check_format.sh --fix)"
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
