#!/usr/bin/env bash
# Cross-builds the Windows bundle and the Windows test programs, then runs
# them under Wine on a virtual X server: the desktop seam against the Kelvane
# stand-in, the end-to-end batch through the real panel, and a screenshot of
# the bundled KelvaneCapture.exe (build-win/KelvaneCapture-wine.png).
# Without Wine or the Qt-for-mingw archive it prints one SKIPPED: line and
# succeeds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="$root/build-win"
archive="${KELVANE_QT_ARCHIVE:-$root/../shared/toolchains/qt6.4.2-mingw-w64-x86_64.tar.xz}"
mkdir -p "$build"

if [[ -z "${KELVANE_QT_MINGW:-}" && ! -d /opt/qt6-mingw/lib/cmake/Qt6 && ! -f "$archive" ]]; then
  echo "SKIPPED: Windows end-to-end test: no Qt for mingw ($archive is missing)"
  exit 0
fi
if ! scripts/deps.sh windows >"$build/deps.log" 2>&1 || ! command -v wine >/dev/null; then
  echo "SKIPPED: Windows end-to-end test: Wine or the mingw-w64 compiler cannot be installed (see $build/deps.log)"
  exit 0
fi

echo "-- cross build"
KELVANE_WIN_TARGETS="kelvane_standin test_windows_desktop test_windows_e2e" scripts/build-windows.sh
tests_dir="$build/tests-win64"
bundle="$build/KelvaneCapture-win64"

# ---- a virtual X server and a fresh Wine prefix with a virtual desktop
wine_dir="$build/wine"
rm -rf "$wine_dir"
mkdir -p "$wine_dir"
export WINEPREFIX="$wine_dir/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY

display_number=""
for n in $(seq 91 160); do
  if [[ ! -e "/tmp/.X11-unix/X$n" && ! -e "/tmp/.X$n-lock" ]]; then display_number=$n; break; fi
done
[[ -n "$display_number" ]] || { echo "test-windows.sh: no free X display number" >&2; exit 1; }
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$wine_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -e "/tmp/.X11-unix/X$display_number" ]] && break; sleep 0.1; done
export DISPLAY=":$display_number"

echo "-- Wine prefix (wineboot)"
# wineboot fails now and then within seconds on a fresh prefix; once more
# then usually succeeds.
booted=0
for attempt in 1 2; do
  if timeout 180 wine wineboot -i >"$wine_dir/wineboot-$attempt.log" 2>&1; then booted=1; break; fi
  echo "wineboot attempt $attempt failed:"; tail -n 5 "$wine_dir/wineboot-$attempt.log" || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
done
[[ $booted -eq 1 ]] || { echo "test-windows.sh: wineboot failed twice" >&2; exit 1; }
# Without a virtual desktop (or a window manager) foreground and focus are
# unreliable; the setting counts only for a wineserver started after it.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w

# Runs one QtTest program of tests-win64 and shows its results, which are
# written to a file because a program's stdout may not reach us under Wine.
run_windows_test() {
  local name=$1 limit=$2 status=0
  local results="$wine_dir/$name.txt"
  echo "-- $name"
  (cd "$tests_dir" && QTEST_FUNCTION_TIMEOUT=$((limit * 1000)) timeout "$limit" wine "./$name.exe" -o "$results,txt" \
    >"$wine_dir/$name.out" 2>&1) || status=$?
  if [[ -f "$results" ]]; then
    cat "$results"
  else
    echo "(no results file)"; cat "$wine_dir/$name.out"
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  return $status
}

failed=0
for name in ${KELVANE_WIN_TESTS:-test_windows_desktop test_windows_e2e}; do
  run_windows_test "$name" 900 || failed=1
done

# ---- the bundled tool itself, started as a user would, and a screenshot
echo "-- KelvaneCapture.exe from the bundle"
(cd "$bundle" && exec wine ./KelvaneCapture.exe >"$wine_dir/KelvaneCapture.out" 2>&1) &
disown # ended below by wineserver -k, quietly
shown=0
for _ in $(seq 120); do
  if xdotool search --name "Kelvane Auto Capture" >/dev/null 2>&1; then shown=1; break; fi
  sleep 0.5
done
if [[ $shown -eq 1 ]]; then
  sleep 3 # let it paint
  import -window root "$build/KelvaneCapture-wine.png"
  echo "screenshot: $build/KelvaneCapture-wine.png"
else
  echo "KelvaneCapture.exe showed no window within 60 s"; cat "$wine_dir/KelvaneCapture.out"
  failed=1
fi
wineserver -k >/dev/null 2>&1 || true

[[ $failed -eq 0 ]] || { echo "Windows tests FAILED"; exit 1; }
echo "Windows tests passed"
