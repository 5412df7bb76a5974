#!/usr/bin/env bash
# Installs the Debian packages that a group of tasks needs, when missing.
#   scripts/deps.sh build      compiler, CMake, Qt 6, zlib
#   scripts/deps.sh run        build + a virtual X server and CJK fonts
#   scripts/deps.sh windows    the mingw-w64 cross compiler, Wine, Xvfb tools
#   scripts/deps.sh browser    Chromium, which renders the review sheet in a test
#   scripts/deps.sh accessibility
#                              the AT-SPI buses and their Python bindings, a
#                              virtual X server: the screen reader's view
set -euo pipefail

declare -a want=()
for group in "$@"; do
  case "$group" in
    build) want+=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev zlib1g-dev clang-format) ;;
    run) want+=(xvfb xauth fonts-noto-cjk imagemagick) ;;
    browser) want+=(chromium) ;;
    accessibility) want+=(xvfb xauth dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0) ;;
    windows) want+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth x11-utils xdotool imagemagick zip advancecomp) ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y -q "${missing[@]}" </dev/null; then
  $SUDO apt-get update -q </dev/null
  $SUDO apt-get install -y -q "${missing[@]}" </dev/null
fi
