#!/usr/bin/env bash
# What a screen reader on Linux finds in the tool's window: starts the built
# tool (build/KelvaneCapture, or the path given) on a virtual X server with a
# session bus of its own and the accessibility bus, and fails when a button,
# field, box, list or progress bar has no name in any of the five languages
# (tests/accessibility_tree.py). Without the packages it needs (the AT-SPI
# bus and its Python bindings) it prints one SKIPPED: line and succeeds.
set -euo pipefail
cd "$(dirname "$0")/.."
tool="${1:-build/KelvaneCapture}"
[[ -x "$tool" ]] || { echo "test-accessibility.sh: $tool is not built" >&2; exit 1; }
log_dir="$(dirname "$tool")"

if ! scripts/deps.sh accessibility >"$log_dir/accessibility-deps.log" 2>&1 ||
  ! /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' \
    >>"$log_dir/accessibility-deps.log" 2>&1; then
  echo "SKIPPED: accessibility tree check: the AT-SPI packages cannot be installed (see $log_dir/accessibility-deps.log)"
  exit 0
fi

display_number=""
for n in $(seq "${KELVANE_DISPLAY_FROM:-161}" 260); do
  if [[ ! -e "/tmp/.X11-unix/X$n" && ! -e "/tmp/.X$n-lock" ]]; then display_number=$n; break; fi
done
[[ -n "$display_number" ]] || { echo "test-accessibility.sh: no free X display number" >&2; exit 1; }
Xvfb ":$display_number" -screen 0 1280x1024x24 -nolisten tcp >"$log_dir/accessibility-xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -e "/tmp/.X11-unix/X$display_number" ]] && break; sleep 0.1; done

# The buses' daemons write to the same output as the check: only the
# check's own lines are shown, the rest stays in a file.
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
export DISPLAY=":$display_number" XDG_RUNTIME_DIR="$log_dir/accessibility-runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
output="$log_dir/accessibility.log"
status=0
timeout 120 dbus-run-session -- /usr/bin/python3 tests/accessibility_tree.py "$tool" >"$output" 2>&1 ||
  status=$?
grep -E '^(accessibility tree|FAIL:)' "$output" || true
if [[ $status -ne 0 ]]; then
  echo "accessibility tree check failed (status $status); its whole output, $output:"
  tail -n 40 "$output"
fi
exit $status
