#!/usr/bin/env bash
# Screenshots of the window in its five languages, on a virtual X server:
# docs/screenshot-<language>.png (the default language's docs/screenshot.png). The window shows a scanned folder of
# sample display names (Latin, Chinese, Japanese, Korean, one long name) and
# an output folder, so that every kind of text is on it.
#   KELVANE_SHOTS=dir   where to write them (default docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out="${KELVANE_SHOTS:-$root/docs}"
scripts/deps.sh build run
command -v xdotool >/dev/null || scripts/deps.sh windows
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target KelvaneCapture

work=$(mktemp -d)
display_number=""
for n in $(seq "${KELVANE_DISPLAY_FROM:-170}" 260); do
  if [[ ! -e "/tmp/.X11-unix/X$n" && ! -e "/tmp/.X$n-lock" ]]; then display_number=$n; break; fi
done
[[ -n "$display_number" ]] || { echo "screenshots.sh: no free X display number" >&2; exit 1; }
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -e "/tmp/.X11-unix/X$display_number" ]] && break; sleep 0.1; done
export DISPLAY=":$display_number"

mkdir -p "$work/Displays" "$work/tool"
for name in P101_Boiler_Overview P102_Feedwater "P103 Turbine Hall" 锅炉总貌 給水系統 タービン建屋 \
  보일러개요 P105_Unit7_Boiler_Feed_Pump_B_Lube_Oil_System_Detailed_Trend_and_Alarm_Overview_with_Interlocks; do
  : >"$work/Displays/$name.html"
done
# A copy of the exe, so that its output folder is made in the scratch folder.
cp build/KelvaneCapture "$work/tool/"
"$work/tool/KelvaneCapture" >"$work/app.log" 2>&1 &
app_pid=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name "^Kelvane Auto Capture$" 2>/dev/null | head -n1) && [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { echo "screenshots.sh: the window did not show" >&2; cat "$work/app.log"; exit 1; }
xdotool windowmove "$window" 0 0
sleep 1

# Positions in the 850x650 window: the language combo, the display folder
# edit, the Create-folder button. Enter in the edit rescans, as a user would.
xdotool mousemove 370 94 click 1
xdotool type --delay 5 "$work/Displays"
xdotool key Return
sleep 1
xdotool mousemove 805 59 click 1
sleep 0.5

codes=(zh_CN en_US zh_TW ja_JP ko_KR)
mkdir -p "$out"
for i in "${!codes[@]}"; do
  xdotool mousemove 157 23 click 1
  sleep 0.5
  xdotool key Home
  for ((k = 0; k < i; k++)); do xdotool key Down; done
  xdotool key Return
  sleep 0.7
  # The default language's is the README's first picture.
  name="screenshot-${codes[$i]}.png"
  [[ "${codes[$i]}" == zh_CN ]] && name=screenshot.png
  import -window root -crop 850x650+0+0 +repage "$out/$name"
  echo "wrote $out/$name"
done
