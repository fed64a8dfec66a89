#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the benchmarks and the windowed build
# need. Idempotent: packages already present are skipped by apt. When not run as root, prints
# the exact command instead of running it.
#
# `setup.sh web` (run by scripts/web.sh and scripts/test.sh) also installs the browser build's
# toolchain and test driver (emscripten, chromium, chromium-driver, python3-selenium), adds a
# deb-src entry made from the machine's own Debian apt source entries (same URIs and suites, so
# no archive address is written here), and fetches the Debian source packages of SDL2, Bullet
# and Dear ImGui into build/web-deps/src for scripts/web_deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
PACKAGES=(
  g++ cmake ninja-build pkg-config python3
  libbullet-dev libsdl2-dev libsdl2-mixer-dev libimgui-dev libgl-dev mesa-common-dev
  nlohmann-json3-dev libcurl4-openssl-dev libcli11-dev libstb-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri
  chromium chromium-driver python3-selenium
  clang-14 libclang-rt-14-dev clang-format
  nginx-light
)
WEB=0
[ "${1:-}" = web ] && WEB=1
if [ $WEB = 1 ]; then
  PACKAGES+=(emscripten chromium chromium-driver python3-selenium libfmt-dev dpkg-dev)
fi
SOURCES=(libsdl2 bullet imgui)
SRC_DIR=build/web-deps/src
DEB_SRC=/etc/apt/sources.list.d/needlehunt-deb-src.sources

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
need_sources=()
if [ $WEB = 1 ]; then
  for s in "${SOURCES[@]}"; do
    [ -f "$SRC_DIR/$s.done" ] || need_sources+=("$s")
  done
fi
if [ ${#missing[@]} -eq 0 ] && [ ${#need_sources[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: not root; run this as root:"
  echo "  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${missing[*]}"
  [ ${#need_sources[@]} -eq 0 ] || echo "  (and add a deb-src entry, then: bash scripts/setup.sh web)"
  exit 1
fi

# A deb-src twin of every enabled Debian entry on this machine, unless one exists already.
add_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 1
  fi
  local tmp
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -qi debian "$f" || continue
    sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f" >>"$tmp"
    echo >>"$tmp"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' \
      >/etc/apt/sources.list.d/needlehunt-deb-src.list || true
  fi
  if [ -s "$tmp" ]; then
    install -m 644 "$tmp" "$DEB_SRC"
  fi
  rm -f "$tmp"
  return 0
}

updated=0
if [ $WEB = 1 ] && [ ${#need_sources[@]} -gt 0 ]; then
  add_deb_src && echo "setup: added a deb-src entry from the machine's apt sources" || true
fi
if [ ${#missing[@]} -gt 0 ] || [ ${#need_sources[@]} -gt 0 ]; then
  apt-get update -qq
  updated=1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#need_sources[@]} -gt 0 ]; then
  mkdir -p "$SRC_DIR"
  for s in "${need_sources[@]}"; do
    echo "setup: fetching the Debian source of $s"
    (cd "$SRC_DIR" && rm -rf "$s"-[0-9]* && apt-get source -qq "$s" >/dev/null 2>&1) || {
      echo "setup: apt-get source $s failed" >&2
      exit 1
    }
    touch "$SRC_DIR/$s.done"
  done
fi
[ $updated = 1 ] && echo "setup: done"
exit 0
