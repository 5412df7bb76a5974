#!/usr/bin/env bash
# Cross-builds the Windows bundle and the Windows test programs once, then
# runs the tests under Wine on a virtual X server in two rounds, each in a
# fresh Wine prefix of its own:
#   1. with UI Automation: the client DLL of ../shared/toolchains/
#      wine-uia-11.10.tar.xz installed into the prefix (Wine 8 has none), so
#      the lock finds the command box as an element and entry focuses it;
#   2. without it: the Win32 fallback, as on a Windows without the client.
# Each round runs the desktop seam test against the Kelvane stand-in and the
# end-to-end batch through the real panel, then prints the figure of the
# 1 ms pause benchmark (bench/bench_pauses.cpp) and of the look at the window
# (bench/bench_grab.cpp); both rounds must pass. The second
# also takes a screenshot of the bundled KelvaneCapture.exe
# (build-win/KelvaneCapture-wine.png), then sets its prefix to 150% (144 dots
# per inch) and runs one short batch there.
# Without Wine or the Qt-for-mingw archive it prints one SKIPPED: line and
# succeeds; without the UI Automation archive, round 1 prints one SKIPPED:
# line and round 2 still runs.
#   KELVANE_WIN_ROUNDS="uia plain"   the rounds to run (both by default)
#   KELVANE_WIN_TESTS="a b"          the test programs of each round
#   KELVANE_WIN_FUNCTIONS="f g"      only these test functions of them
#   KELVANE_DISPLAY_FROM=N           the first X display number to try
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="$root/build-win"
archive="${KELVANE_QT_ARCHIVE:-$root/../shared/toolchains/qt6.4.2-mingw-w64-x86_64.tar.xz}"
uia_archive="${KELVANE_UIA_ARCHIVE:-$root/../shared/toolchains/wine-uia-11.10.tar.xz}"
uia_sha256=8f84a1888cd4b70d909ed7e77fd4439b905414329ed4c9a4e3bd295af7e9c84f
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
KELVANE_WIN_TARGETS="kelvane_standin test_windows_desktop test_windows_e2e bench_pauses bench_grab" scripts/build-windows.sh
tests_dir="$build/tests-win64"
# The bundle's folder, named with the version by build-windows.sh.
bundle="$build/$(cat "$build/bundle-name")"
[[ -d "$bundle" ]] || { echo "test-windows.sh: no bundle at $bundle" >&2; exit 1; }

# ---- a virtual X server, shared by both rounds
wine_dir="$build/wine"
rm -rf "$wine_dir"
mkdir -p "$wine_dir"
export WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY

display_number=""
for n in $(seq "${KELVANE_DISPLAY_FROM:-91}" 260); do
  if [[ ! -e "/tmp/.X11-unix/X$n" && ! -e "/tmp/.X$n-lock" ]]; then display_number=$n; break; fi
done
[[ -n "$display_number" ]] || { echo "test-windows.sh: no free X display number" >&2; exit 1; }
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$wine_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
  for prefix in "$wine_dir"/prefix-*; do
    [[ -d "$prefix" ]] && WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  done
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -e "/tmp/.X11-unix/X$display_number" ]] && break; sleep 0.1; done
export DISPLAY=":$display_number"

# A fresh prefix with a virtual desktop in $WINEPREFIX.
make_prefix() {
  local log_name
  log_name=$(basename "$WINEPREFIX")
  # wineboot fails now and then within seconds on a fresh prefix; once more
  # then usually succeeds.
  local booted=0
  for attempt in 1 2; do
    if timeout 180 wine wineboot -i >"$wine_dir/$log_name-wineboot-$attempt.log" 2>&1; then booted=1; break; fi
    echo "wineboot attempt $attempt failed:"; tail -n 5 "$wine_dir/$log_name-wineboot-$attempt.log" || true
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
  done
  [[ $booted -eq 1 ]] || { echo "test-windows.sh: wineboot failed twice" >&2; return 1; }
  # Without a virtual desktop (or a window manager) foreground and focus are
  # unreliable; the setting counts only for a wineserver started after it.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
}

# Runs one QtTest program of tests-win64 and shows its results, which are
# written to a file because a program's stdout may not reach us under Wine.
run_windows_test() {
  local round=$1 name=$2 limit=$3 functions=${4:-} status=0
  local results="$wine_dir/$round-$name.txt"
  echo "-- [$round] $name $functions"
  # shellcheck disable=SC2086 # the function names are words
  (cd "$tests_dir" && QTEST_FUNCTION_TIMEOUT=$((limit * 1000)) timeout "$limit" wine "./$name.exe" $functions -o "$results,txt" \
    >"$wine_dir/$round-$name.out" 2>&1) || status=$?
  if [[ -f "$results" ]]; then
    cat "$results"
  else
    echo "(no results file)"
  fi
  # A program that ends without its totals line crashed or ran out of time:
  # name the row it was in (every row logs a line as it starts) and show its
  # own output, where Wine writes the crash report.
  if ! grep -q '^Totals:' "$results" 2>/dev/null; then
    local row=""
    [[ -f "$results" ]] && row=$(grep -oE '^[A-Z]+ +: [A-Za-z_0-9]+::[A-Za-z_0-9]+\(.*\)' "$results" | tail -n 1 |
      sed -E 's/^[A-Z]+ +: [A-Za-z_0-9]+:://')
    echo "!! $name.exe ended without its totals (exit status $status: a crash or a time-out)${row:+, in $row}"
    echo "!! its own output ($wine_dir/$round-$name.out, last 200 lines):"
    tail -n 200 "$wine_dir/$round-$name.out"
    [[ $status -ne 0 ]] || status=1
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  return $status
}

run_round() {
  local round=$1 status=0
  for name in ${KELVANE_WIN_TESTS:-test_windows_desktop test_windows_e2e}; do
    # A limit for a hang, not a speed test: on a machine busy with other
    # work the end-to-end program took up to 690 s where it takes 450 s alone.
    run_windows_test "$round" "$name" 1800 "${KELVANE_WIN_FUNCTIONS:-}" || status=1
  done
  # A figure, not a test: how long 1 ms pauses through the seam last here.
  local figure="$wine_dir/$round-bench_pauses.txt"
  if (cd "$tests_dir" && timeout 120 wine ./bench_pauses.exe "$figure" >/dev/null 2>&1); then
    echo "-- [$round] bench_pauses: $(cat "$figure")"
  else
    echo "-- [$round] bench_pauses: no figure"
  fi
  # And what a look at the window costs while capturing when still.
  figure="$wine_dir/$round-bench_grab.txt"
  if (cd "$tests_dir" && timeout 120 wine ./bench_grab.exe "$figure" >/dev/null 2>&1); then
    echo "-- [$round] bench_grab: $(cat "$figure")"
  else
    echo "-- [$round] bench_grab: no figure"
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  return $status
}

failed=0
summary=()

rounds=" ${KELVANE_WIN_ROUNDS:-uia plain} "

# ---- round 1: with UI Automation
echo "== Windows round 1 of 2: with UI Automation (wine-uia-11.10 installed in the prefix)"
if [[ "$rounds" != *" uia "* ]]; then
  echo "(not asked for)"
elif [[ ! -f "$uia_archive" ]]; then
  echo "SKIPPED: Windows round with UI Automation: $uia_archive is missing"
  summary+=("with UI Automation: SKIPPED")
elif ! echo "$uia_sha256  $uia_archive" | sha256sum --check --status; then
  echo "test-windows.sh: $uia_archive is not the prepared UI Automation package (sha256)"
  failed=1
  summary+=("with UI Automation: FAILED (archive)")
else
  rm -rf "$build/wine-uia-11.10"
  tar -C "$build" -xf "$uia_archive"
  export WINEPREFIX="$wine_dir/prefix-uia"
  # The tests fail when the facility they are told to expect is not there,
  # so a broken installation cannot pass as the fallback round.
  if make_prefix && "$build/wine-uia-11.10/setup-prefix.sh" "$WINEPREFIX" >"$wine_dir/uia-setup.log" 2>&1; then
    tail -n 1 "$wine_dir/uia-setup.log"
    if KELVANE_EXPECT_UIA=1 run_round uia; then
      summary+=("with UI Automation: passed")
    else
      failed=1; summary+=("with UI Automation: FAILED")
    fi
  else
    echo "UI Automation setup failed:"; cat "$wine_dir/uia-setup.log"
    failed=1; summary+=("with UI Automation: FAILED (setup)")
  fi
  wineserver -k >/dev/null 2>&1 || true
fi

# ---- round 2: without UI Automation (the Win32 fallback)
echo "== Windows round 2 of 2: without UI Automation (Win32 fallback)"
export WINEPREFIX="$wine_dir/prefix-plain"
if [[ "$rounds" != *" plain "* ]]; then
  echo "(not asked for)"
elif make_prefix; then
  if KELVANE_EXPECT_UIA=0 run_round plain; then
    summary+=("without UI Automation: passed")
  else
    failed=1; summary+=("without UI Automation: FAILED")
  fi

  # ---- the bundled tool itself, started as a user would, and a screenshot
  # (once: it shows the same window in both rounds)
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

  # ---- the same prefix at 150% (144 dots per inch): one short batch. Wine
  # 8 reads the system's DPI from the first key; the second is where
  # winecfg and older Wines keep it.
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
  wineserver -w
  if KELVANE_EXPECT_UIA=0 KELVANE_EXPECT_DPI=144 run_windows_test plain-144dpi test_windows_e2e 300 \
    a_150_percent_screen_saves_the_whole_window; then
    summary+=("at 150% (144 dpi): passed")
  else
    failed=1; summary+=("at 150% (144 dpi): FAILED")
  fi
else
  failed=1; summary+=("without UI Automation: FAILED (wineboot)")
fi

echo "== Windows rounds:"
for line in "${summary[@]}"; do echo "   $line"; done
[[ $failed -eq 0 ]] || { echo "Windows tests FAILED"; exit 1; }
echo "Windows tests passed"
