#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets in OUTDIR/<target>/: small valid inputs of
# each kind, from the demo compilation (made with tools/make-demo.sh when DEMO_DIR is
# not given) and from sox, lame and a few lines of Python for tiny modules.
#   bash fuzz/make-seeds.sh OUTDIR [DEMO_DIR]
set -euo pipefail
out=${1:?usage: make-seeds.sh OUTDIR [DEMO_DIR]}
top=$(cd "$(dirname "$0")/.." && pwd)
demo=${2:-}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for t in catalogue logformat commandline glyphstrip textfile sound cataloguecheck; do mkdir -p "$out/$t"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Catalogue: the demo's, and a small one with every element.
if [[ -n "$demo" && -f "$demo/velmora2.xml" ]]; then
  cp "$demo/velmora2.xml" "$out/catalogue/demo.xml"
fi
cat >"$out/catalogue/small.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<compilation>
  <title>T</title><version>1</version><releasedate>2026</releasedate><path>c</path>
  <parts>
    <part index="1"><title>P</title><path>p</path>
      <tracks>
        <track index="1"><title>A</title><duration>245</duration><filename>a.mod</filename>
          <infofile>a.txt</infofile><artist><name>N</name></artist></track>
      </tracks>
    </part>
  </parts>
</compilation>
XML
printf '<compilation><title>x</title></compilation>' >"$out/catalogue/short.xml"
# Deep and wide: nesting just inside the limit, three hundred tracks, paths with "..".
python3 - "$out/catalogue" <<'PY'
import sys
out = sys.argv[1]
head = '<?xml version="1.0"?><compilation><title>T</title><version>1</version><releasedate>2026</releasedate>'
track = ('<track index="{0}"><title>A{0}</title><duration>{0}</duration><filename>{1}a.mod</filename>'
         '<infofile>{1}a.txt</infofile><artist><name>N</name></artist></track>')
open(out + '/deep.xml', 'w').write(head + '<path>c</path><parts><part index="1"><title>P</title><path>p</path>'
                                   '<tracks>' + track.format(1, '') + '</tracks>' + '<w>' * 26 + '</w>' * 26 +
                                   '</part></parts></compilation>')
open(out + '/wide.xml', 'w').write(head + '<path>c</path><parts><part index="1"><title>P</title><path>p</path>'
                                   '<tracks>' + ''.join(track.format(i, '') for i in range(300)) +
                                   '</tracks></part></parts></compilation>')
open(out + '/climbing.xml', 'w').write(head + '<path>../c</path><parts><part index="1"><title>P</title>'
                                       '<path>../../p</path><tracks>' + track.format(1, '../../../') +
                                       '</tracks></part></parts></compilation>')
PY
# The disk tool's check reads the same catalogues.
cp "$out"/catalogue/* "$out/cataloguecheck/"

# Log formats: 16 bytes of argument values, then the format.
printf '\x20\x03\x00\x00\x58\x02\x00\x00\x00\x00\x00\x00\x00\x00\xe0\x3fWindow resized to: (%%d, %%d)' \
  >"$out/logformat/resize"
printf '%%f : %%f %%s %%c %%%% %%x %%02d %%' >"$out/logformat/mixed"
printf "FMOD Error: (%%d) %%s\n" >"$out/logformat/fmod"

# Command lines.
printf -- '-fullscreen -w 1024 -h 768' >"$out/commandline/full"
printf -- '-pause\t-skipintro -vsync -play -width -height 600 -h' >"$out/commandline/switches"
printf -- '"-w 800" -W --w -w x -h -600' >"$out/commandline/odd"

# Glyph strips: the first byte picks the suffix (0 .png, 1 .tga).
strip() { # strip SUFFIXBYTE FILE NAME
  { printf "\\x$1"; cat "$2"; } >"$out/glyphstrip/$3"
}
convert -size 856x8 xc:black -fill white -draw 'point 1,1' -draw 'point 300,4' "PNG32:$work/s32.png"
convert -size 16x8 xc:black -fill white -draw 'point 9,2' "PNG24:$work/s24.png"
convert -size 16x8 xc:black -fill white -draw 'point 9,2' -type Palette "PNG8:$work/s8.png"
convert -size 24x4 xc:black -fill white -draw 'point 1,1' "PNG:$work/short.png"
convert -size 16x8 xc:black -fill white -draw 'point 9,2' -type TrueColorAlpha -orient TopLeft "$work/s.tga"
strip 00 "$work/s32.png" rgba.png
strip 00 "$work/s24.png" rgb.png
strip 00 "$work/s8.png" palette.png
strip 00 "$work/short.png" short.png
strip 01 "$work/s.tga" rgba.tga
if [[ -n "$demo" && -f "$demo/data/bracketfont.png" ]]; then
  strip 00 "$demo/data/bracketfont.png" bracketfont.png
fi

# Texts: UTF-8, Latin-1, Windows line ends, a long line, the demo's.
printf 'About\nline one\nline two\n' >"$out/textfile/plain"
printf 'Caf\xe9 \xc5ngstr\xf6m\r\nsecond\r\n' >"$out/textfile/latin1"
printf 'Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\n\xef\xbb\xbfx' >"$out/textfile/utf8"
head -c 1100 /dev/zero | tr '\0' 'a' >"$out/textfile/long"
if [[ -n "$demo" ]]; then
  for f in about.txt names.txt default.txt; do
    [[ -f "$demo/$f" ]] && cp "$demo/$f" "$out/textfile/demo-$f"
  done
fi

# Sounds: the first byte picks the suffix (0 .mod 1 .xm 2 .ogg 3 .mp3 4 .wav 5 .flac 6 .opus).
sox -q -n -r 8000 -c 1 -b 16 "$work/t.wav" synth 0.15 sine 440
sox -q -n -r 22050 -c 2 -b 8 "$work/t8.wav" synth 0.1 sine 440
sox -q -n -r 8000 -c 1 -e floating-point -b 32 "$work/tf.wav" synth 0.1 sine 440
sox -q -n -r 8000 -c 1 "$work/t.flac" synth 0.15 sine 440
sox -q -n -r 8000 -c 1 "$work/t.ogg" synth 0.15 sine 440
sox -q -n -r 8000 -c 1 "$work/t.aiff" synth 0.15 sine 440
lame --quiet -b 8 -m m --resample 8 "$work/t.wav" "$work/t.mp3"
lame --quiet -b 8 -m m --resample 8 -t "$work/t.wav" "$work/tn.mp3"
opusenc --quiet --bitrate 6 "$work/t.wav" "$work/t.opus"
python3 - "$work" <<'PY'
import struct, sys, math
work = sys.argv[1]
# ProTracker: 20-byte title, 31 samples of 30 bytes, song length, restart, 128 orders,
# "M.K.", one pattern of 64 rows x 4 channels, one 32-byte looped sine sample.
samples = b''.join([b'sine'.ljust(22, b'\0') + struct.pack('>HBBHH', 16, 0, 64, 0, 16)]
                   + [b'\0' * 30] * 30)
mod = b'seed'.ljust(20, b'\0') + samples + bytes([1, 127]) + bytes(128) + b'M.K.'
rows = bytearray(64 * 16)
rows[0:4] = bytes([0x11, 0xac, 0x10, 0x00])  # sample 1, period 428
mod += bytes(rows) + bytes(int(60 * math.sin(2 * math.pi * i / 32)) & 0xff for i in range(32))
open(work + '/t.mod', 'wb').write(mod)
PY
put() { { printf "\\x$1"; cat "$2"; } >"$out/sound/$3"; }
put 00 "$work/t.mod" tone.mod
put 04 "$work/t.wav" tone16.wav
put 04 "$work/t8.wav" tone8.wav
put 04 "$work/tf.wav" tonefloat.wav
put 04 "$work/t.aiff" tone.aiff
put 05 "$work/t.flac" tone.flac
put 02 "$work/t.ogg" tone.ogg
put 03 "$work/t.mp3" tone.mp3
put 03 "$work/tn.mp3" noheader.mp3
put 06 "$work/t.opus" tone.opus
if [[ -n "$demo" ]]; then
  # The demo's modules, cut to their first 16 KB: big enough to load, small to mutate.
  for f in "$demo"/compilations/*/*/*.xm; do head -c 16384 "$f" | { printf '\x01'; cat; } >"$out/sound/demo-$(basename "$f")"; break; done
  for f in "$demo"/compilations/*/*/*.mod; do head -c 16384 "$f" | { printf '\x00'; cat; } >"$out/sound/demo-$(basename "$f")"; break; done
fi
echo "seeds in $out: $(find "$out" -type f | wc -l) files"
