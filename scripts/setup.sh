#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the benchmarks and the windowed build
# need. Idempotent: packages already present are skipped by apt. When not run as root, prints
# the exact command instead of running it.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build pkg-config python3
  libbullet-dev libsdl2-dev libsdl2-mixer-dev libimgui-dev libgl-dev mesa-common-dev
  nlohmann-json3-dev libcurl4-openssl-dev libcli11-dev libstb-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri
  clang-14 libclang-rt-14-dev
  nginx-light
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi
cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: not root; run this as root:"
  echo "  $cmd"
  exit 1
fi
echo "setup: installing ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
echo "setup: done"
