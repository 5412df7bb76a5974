#!/usr/bin/env bash
# Builds everything and runs every test headless: the format check, the
# QtTest programs (CTest), the window's names to a screen reader (AT-SPI),
# and, where Wine and the Windows toolchain are available, the Windows build
# and its end-to-end test under Wine.
#   KELVANE_SANITIZE=address,undefined scripts/test.sh   with ASan/UBSan
#   KELVANE_SANITIZE=thread scripts/test.sh              with TSan
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
# Only the review sheet's browser check needs it; without it that check is
# skipped with one SKIPPED line.
scripts/deps.sh browser || echo "chromium could not be installed"

sanitize="${KELVANE_SANITIZE:-}"
build_dir=build
[[ -n "$sanitize" ]] && build_dir="build-${sanitize//,/-}"

echo "== format check"
scripts/format-check.sh

echo "== review sheet script syntax"
if command -v node >/dev/null; then
  for script in src/sheet/*.js bench/*.js; do node --check "$script"; done
else
  echo "SKIPPED: node is not installed, the review sheet's script is not checked"
fi

echo "== build ($build_dir)"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DKELVANE_SANITIZE=${sanitize//,/;}" >/dev/null
cmake --build "$build_dir"

echo "== tests"
export QT_QPA_PLATFORM=offscreen
ctest_args=()
if [[ "$sanitize" == *thread* ]]; then
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
  # Debian's Qt is not built with ThreadSanitizer, so the ordering that
  # QThread::wait and queued signals give is invisible to it and the QThread
  # based tests report Qt's own hand-offs. The programs whose threads are
  # plain std::threads sharing the command-box lock are checked.
  echo "ThreadSanitizer: the lock, discovery and command-entry programs only"
  ctest_args=(-R 'test_(command_lock|command_entry|window_discovery)$')
fi
ctest --test-dir "$build_dir" --output-on-failure -j2 "${ctest_args[@]}"

if [[ -z "$sanitize" ]]; then
  echo "== accessibility tree (AT-SPI)"
  scripts/test-accessibility.sh "$build_dir/KelvaneCapture"
fi

if [[ -z "$sanitize" && -x scripts/test-windows.sh ]]; then
  echo "== Windows build and end-to-end test under Wine"
  scripts/test-windows.sh
fi
echo "== all tests passed"
