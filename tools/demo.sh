#!/usr/bin/env bash
# One simulated acquisition without a window, leaving the real result files.
#
#   tools/demo.sh <build dir>
#
# Runs <build dir>/bin/Orvane headless against the sensor simulator (a size-2 inside
# sensor, so that the dose report is written too) for one acquisition. HOME and the XDG
# folders point into the output folder, so the user's own settings are never touched.
# The output folder is $ORVANE_DEMO_OUTPUT, default ./orvane-demo-output (replaced on
# every run).
set -euo pipefail

BUILD=${1:?usage: tools/demo.sh <build dir>}
BIN=$(cd "$BUILD/bin" && pwd)
ORVANE="$BIN/Orvane"
[ -x "$ORVANE" ] || { echo "demo: $ORVANE is not built" >&2; exit 1; }

OUT=${ORVANE_DEMO_OUTPUT:-$PWD/orvane-demo-output}
rm -rf -- "$OUT"
mkdir -p -- "$OUT/home" "$OUT/images"
OUT=$(cd "$OUT" && pwd)
IMAGES="$OUT/images"

export HOME="$OUT/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_STATE_HOME="$HOME/.local/state"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_DOCUMENTS_DIR="$HOME/Documents"
export XDG_RUNTIME_DIR="$HOME/run"
export QT_QPA_PLATFORM=offscreen
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/Orvane"

# The settings: the simulated sensor and where the images go.
printf '%s\r\n' \
  '[SENSOR]' \
  "ImagesPath=$IMAGES" \
  '[SIMULATOR]' \
  'Sensors=1' \
  'Sensor1Size=2' \
  'Sensor1Serial=250123' \
  'Sensor1ExposureDelay=800' \
  > "$XDG_CONFIG_HOME/Orvane/Orvane.INI"

echo "demo: one simulated acquisition (size-2 inside sensor) ..."
status=0
timeout 180 "$ORVANE" /headless:1 /simulator /image_path "$IMAGES" \
  /patient "Demo Patient" /idpatient 0001 /doctor "Demo Doctor" >"$OUT/orvane.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "demo: Orvane ended with code $status:" >&2
  cat "$OUT/orvane.log" >&2
  exit 1
fi

# The reconstruction program publishes the descriptor; wait for it.
for _ in $(seq 1 300); do
  compgen -G "$IMAGES/*.NFO" >/dev/null && break
  sleep 0.1
done

missing=0
for f in LASTACQKII.RAW LASTACQKII.OSC LASTK2INSIDE.DAT; do
  [ -s "$IMAGES/$f" ] || { echo "demo: missing $f" >&2; missing=1; }
done
nfo=$(compgen -G "$IMAGES/*.NFO" | head -n 1 || true)
bmp=""
raw=""
if [ -z "$nfo" ]; then
  echo "demo: no published descriptor (.NFO)" >&2
  missing=1
else
  # The descriptor (UTF-16LE, CR LF) names the bitmap and the raw file.
  key() { iconv -f UTF-16 -t UTF-8 "$nfo" | tr -d '\r' | sed -n "s/^$1=//p" | head -n 1; }
  bmp=$(key File8)
  raw=$(key File16)
  [ -n "$bmp" ] && [ -s "$bmp" ] || { echo "demo: the bitmap named by the descriptor is missing: '$bmp'" >&2; missing=1; }
  [ -n "$raw" ] && [ -s "$raw" ] || { echo "demo: the raw file named by the descriptor is missing: '$raw'" >&2; missing=1; }
  if [ -n "$bmp" ] && [ -s "$bmp" ] && [ "$(head -c 2 "$bmp")" != "BM" ]; then
    echo "demo: $bmp is not a bitmap" >&2
    missing=1
  fi
fi
if [ "$missing" -ne 0 ]; then
  echo "demo: program output:" >&2
  cat "$OUT/orvane.log" >&2
  exit 1
fi

echo "demo: done. Result files in $IMAGES:"
ls -l "$IMAGES"
echo "  descriptor: $nfo"
echo "  bitmap:     $bmp"
echo "  raw file:   $raw"
echo "  last raw image, its photodiode trace, dose report: $IMAGES/LASTACQKII.RAW, LASTACQKII.OSC, LASTK2INSIDE.DAT"
echo "  settings and logs of this run: $HOME"
