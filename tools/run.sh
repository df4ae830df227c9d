#!/usr/bin/env bash
# Installs what is missing, builds the music disk, makes the demo compilation when it
# is not there yet, and starts the program on it. Arguments are passed to the program
# (for example -skipintro, -fullscreen, -w 1920 -h 1080).
# Without a DISPLAY it starts a virtual X server of its own and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

bash tools/install-deps.sh
# The same build folder and type as the test command's; only what runs here is built
# (the program and the demo's generator), not the tests and benchmarks.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target musicdisk demogen

workdir="$top/build/demo"
[[ -f "$workdir/velmora2.xml" ]] || MUSICDISK_DEMOGEN="$top/build/tools/demo/demogen" bash tools/make-demo.sh "$workdir"

xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  xvfb_pid=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$number"
  echo "run: no DISPLAY; the music disk runs on a virtual X server at $DISPLAY (Xvfb)."
  echo "run: look at it with: DISPLAY=$DISPLAY import -window root shot.png"
fi
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-x11}"

cd "$workdir"
echo "run: starting the music disk in $workdir"
status=0
"$top/build/musicdisk" "$@" || status=$?
echo "run: the music disk ended with status $status; its log is $workdir/log.html"
exit $status
