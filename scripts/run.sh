#!/usr/bin/env bash
# Builds Kelvane Auto Capture and starts it. Without a display, the window is
# shown on a virtual X server (Xvfb) and the script says where.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build run
# The five languages need Chinese (both scripts), Japanese and Korean glyphs;
# fonts-noto-cjk has them all. Without one, that language shows empty boxes.
for lang in zh-cn zh-tw ja ko; do
  [[ -n "$(fc-list ":lang=$lang" family 2>/dev/null | head -n1)" ]] ||
    echo "run.sh: no font for language '$lang' (fonts-noto-cjk): its texts will show as boxes" >&2
done
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target KelvaneCapture

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  display=":${KELVANE_XVFB_DISPLAY:-87}"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [[ -e "/tmp/.X11-unix/X${display#:}" ]] && break; sleep 0.1; done
  export DISPLAY="$display"
  echo "No display found: showing the window on the virtual X server $DISPLAY (Xvfb, 1280x1024)."
  echo "Take a picture of it with:  DISPLAY=$DISPLAY import -window root shot.png"
fi
exec_status=0
build/KelvaneCapture "$@" || exec_status=$?
exit $exec_status
