#!/usr/bin/env bash
# Installs every Debian package the music disk needs to build, run and test.
# Idempotent and quiet: when everything is present it only checks and returns.
# libsdl1.2-compat is SDL 1.2 as newer systems ship it (sdl12-compat, over SDL2): its
# library lands in a folder of its own beside the classic one, and the test command runs
# the drawing and end-to-end tests against it too. Its -dev and -shim packages would
# replace the classic library and are not wanted.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  libsdl1.2-dev libsdl-image1.2-dev libftgl-dev libtinyxml-dev
  libsdl1.2-compat
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libglx-mesa0 libpng-dev libfreetype-dev
  libsndfile1-dev libopenmpt-dev libsoxr-dev libfftw3-dev
  libsystemd-dev dbus-daemon dbus-bin playerctl
  xvfb xauth x11-utils x11-apps xdotool imagemagick
  fonts-dejavu-core fonts-dejavu-extra
  sox libsox-fmt-all lame opus-tools vorbis-tools flac
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
)

# With --bench, also the peers the benchmarks measure the program against (not needed
# to build, run or test it).
bench_packages=(mpv)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=("${bench_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
