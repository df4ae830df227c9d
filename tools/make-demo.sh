#!/usr/bin/env bash
# Makes the demo compilation "The Velmora Volume 2" in OUTDIR from nothing but code:
#   bash tools/make-demo.sh OUTDIR
# The generator (tools/demo, target demogen) writes the catalogue, texts, pictures,
# font, modules and WAV renders; the renders are then encoded here with fixed options
# and serial numbers, so two runs give identical bytes.
# MUSICDISK_DEMOGEN names a generator binary that is already built; without it the
# generator is built in MUSICDISK_DEMO_BUILD (default build/tools).
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: bash tools/make-demo.sh OUTDIR" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
start=$(date +%s%N)

gen="${MUSICDISK_DEMOGEN:-}"
if [[ -z "$gen" ]]; then
  build="${MUSICDISK_DEMO_BUILD:-$top/build/tools}"
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$top/tools/demo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target demogen >/dev/null
  gen="$build/demogen"
fi

# What an earlier run made goes first, so renamed or dropped files do not linger;
# anything else in OUTDIR (the program's log.html, for one) stays.
rm -rf "$out/compilations/velmora2" "$out/data" "$out/.render"
"$gen" "$out"

# One encoder job per line of encode.list: "format input.wav output".
encode() {
  local format=$1 input=$2 output=$3
  case "$format" in
    ogg)  oggenc --quiet -q 0 --serial 2202 -o "$output" "$input" ;;
    mp3)  lame --quiet --noreplaygain -b 96 "$input" "$output" ;;
    flac) flac --silent --best --force -o "$output" "$input" ;;
    opus) opusenc --quiet --bitrate 64 --serial 6606 "$input" "$output" ;;
    *)    echo "make-demo: unknown format $format" >&2; return 1 ;;
  esac
}
export -f encode
if [[ -s "$out/.render/encode.list" ]]; then
  # Two encoders at a time: the machine has two cores.
  xargs -P 2 -L 1 bash -c 'encode "$@"' _ <"$out/.render/encode.list"
fi
rm -rf "$out/.render"

tenths=$((($(date +%s%N) - start) / 100000000))
size=$(du -sh --exclude=log.html "$out" | cut -f1)
echo "make-demo: made The Velmora Volume 2 in $out ($size, $((tenths / 10)).$((tenths % 10)) s)"
