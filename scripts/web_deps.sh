#!/usr/bin/env bash
# Builds the browser build's third-party libraries with emscripten from the Debian source
# packages that `scripts/setup.sh web` fetched (build/web-deps/src): SDL2 (static, no threads),
# Bullet (BulletDynamics, BulletCollision, LinearMath) and Dear ImGui (with its SDL2 and
# OpenGL 3 / GLES 3 backends). Installs them into build/web-deps/install; a second run finds
# the stamp and returns at once. NH_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs
ROOT=$PWD/build/web-deps
SRC=$ROOT/src
OUT=$ROOT/install
WORK=$ROOT/work
jobs="${NH_JOBS:-$(nproc)}"
# The stamp names this script's content: changing how the libraries are built rebuilds them.
stamp="$OUT/.stamp-$(sha1sum "$0" | cut -c1-12)"
if [ -f "$stamp" ]; then
  echo "web-deps: cached in $OUT"
  exit 0
fi
# A copy outside the work tree (NH_WEB_DEPS_CACHE, default ~/.cache/needlehunt/web-deps), keyed
# by this script and the source package versions, so that a fresh clone on the same machine (a
# CI run) reuses the libraries instead of building them again.
key="$(sha1sum "$0" | cut -c1-12)-$(ls "$SRC" 2>/dev/null | sha1sum | cut -c1-12)"
MACHINE_CACHE="${NH_WEB_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/needlehunt/web-deps}/$key"
if [ -f "$MACHINE_CACHE/.complete" ]; then
  rm -rf "$OUT"
  mkdir -p "$OUT"
  cp -a "$MACHINE_CACHE/." "$OUT/"
  rm -f "$OUT/.complete"
  touch "$stamp"
  echo "web-deps: copied from $MACHINE_CACHE"
  exit 0
fi
src_of() {
  local d
  d=$(find "$SRC" -maxdepth 1 -type d -name "$1-[0-9]*" | head -1)
  [ -n "$d" ] || { echo "web-deps: no source of $1 in $SRC (run: bash scripts/setup.sh web)" >&2; exit 1; }
  echo "$d"
}
start=$(date +%s)
rm -rf "$OUT" "$WORK"
mkdir -p "$OUT" "$WORK"
FLAGS="-O2"

echo "web-deps: SDL2"
emcmake cmake -S "$(src_of libsdl2)" -B "$WORK/sdl2" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$OUT" -DCMAKE_C_FLAGS="$FLAGS" \
  -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF >"$WORK/sdl2.log" 2>&1
cmake --build "$WORK/sdl2" -j "$jobs" >>"$WORK/sdl2.log" 2>&1
cmake --install "$WORK/sdl2" >>"$WORK/sdl2.log" 2>&1

echo "web-deps: Bullet"
emcmake cmake -S "$(src_of bullet)" -B "$WORK/bullet" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$OUT" -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_C_FLAGS="$FLAGS" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
  -DBUILD_BULLET2_DEMOS=OFF -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF \
  -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF -DBUILD_BULLET3=OFF -DINSTALL_LIBS=ON \
  -DUSE_GRAPHICAL_BENCHMARK=OFF -DBULLET2_MULTITHREADING=OFF >"$WORK/bullet.log" 2>&1
cmake --build "$WORK/bullet" -j "$jobs" --target BulletDynamics BulletCollision LinearMath \
  >>"$WORK/bullet.log" 2>&1
mkdir -p "$OUT/lib" "$OUT/include/bullet"
find "$WORK/bullet" -name 'lib*.a' -exec cp {} "$OUT/lib/" \;
(cd "$(src_of bullet)/src" && find . -name '*.h' -exec cp --parents {} "$OUT/include/bullet/" \;)

echo "web-deps: Dear ImGui"
IMGUI=$(src_of imgui)
mkdir -p "$WORK/imgui" "$OUT/include/imgui/backends"
objs=()
for f in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp \
  backends/imgui_impl_sdl.cpp backends/imgui_impl_opengl3.cpp; do
  o="$WORK/imgui/$(basename "$f" .cpp).o"
  em++ $FLAGS -I"$IMGUI" -I"$OUT/include/SDL2" -c "$IMGUI/$f" -o "$o" &
  objs+=("$o")
done
wait
emar rcs "$OUT/lib/libimgui.a" "${objs[@]}"
cp "$IMGUI"/*.h "$OUT/include/imgui/"
cp "$IMGUI"/backends/imgui_impl_sdl.h "$IMGUI"/backends/imgui_impl_opengl3*.h "$OUT/include/imgui/backends/"

touch "$stamp"
echo "web-deps: built in $(( $(date +%s) - start )) s into $OUT"
if mkdir -p "$MACHINE_CACHE.tmp" 2>/dev/null && cp -a "$OUT/." "$MACHINE_CACHE.tmp/" &&
   touch "$MACHINE_CACHE.tmp/.complete"; then
  rm -rf "$MACHINE_CACHE" && mv "$MACHINE_CACHE.tmp" "$MACHINE_CACHE"
else
  rm -rf "$MACHINE_CACHE.tmp"
  echo "web-deps: no machine cache written at $MACHINE_CACHE"
fi
