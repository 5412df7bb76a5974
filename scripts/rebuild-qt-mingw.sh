#!/usr/bin/env bash
# Rebuilds, from Debian 12's source packages, the Qt 6.4.2 for mingw-w64 that
# scripts/build-windows.sh uses, for anyone without the prepared archive in
# ../shared/toolchains. About an hour on 2 cores; CI never runs it. libspng is
# built into the prefix too, so the result matches that archive; the tool
# itself needs only zlib, from Debian's libz-mingw-w64-dev.
#
#   scripts/rebuild-qt-mingw.sh [PREFIX]     default PREFIX: /opt/qt6-mingw
#
# Then point the build at it (KELVANE_QT_MINGW=PREFIX scripts/build-windows.sh;
# /opt/qt6-mingw is found without it). With --pack it also writes
# build-win/qt6.4.2-mingw-w64-x86_64.tar.xz, the archive in its usual form.
#   KELVANE_QT_NO_TABLET=1   drop tablet events from Qt altogether instead of
#                            building the windows plugin without WinTab
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
pack=0
prefix=/opt/qt6-mingw
for arg in "$@"; do
  case "$arg" in
    --pack) pack=1 ;;
    -*) echo "rebuild-qt-mingw.sh: unknown option $arg" >&2; exit 2 ;;
    *) prefix=$arg ;;
  esac
done
work="$root/build-win/qt-src"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs=${KELVANE_JOBS:-2}

scripts/deps.sh build windows
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed" ||
  $SUDO apt-get install -y -q dpkg-dev </dev/null

# apt-get source needs a deb-src entry for bookworm.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "deb-src http://deb.debian.org/debian bookworm main" |
    $SUDO tee /etc/apt/sources.list.d/kelvane-deb-src.list >/dev/null
  $SUDO apt-get update -q </dev/null
fi

mkdir -p "$work"
cd "$work"
[[ -n "$(ls -d qt6-base-*/ 2>/dev/null)" ]] || apt-get source qt6-base
[[ -n "$(ls -d libspng-*/ 2>/dev/null)" ]] || apt-get source libspng
qtsrc="$work/$(ls -d qt6-base-*/ | head -n1)"
spngsrc="$work/$(ls -d libspng-*/ | head -n1)"

# Debian's source package leaves out the WinTab headers (src/3rdparty/wintab).
# Either the windows plugin is built without its WinTab tablet support (pen
# input through Windows Ink stays), or tablet events are dropped entirely.
feature_args=()
plugin="$qtsrc/src/plugins/platforms/windows"
if [[ "${KELVANE_QT_NO_TABLET:-0}" == 1 ]]; then
  feature_args=(-no-feature-tabletevent)
elif [[ ! -f "$qtsrc/src/3rdparty/wintab/wintab.h" && ! -f "$plugin/.kelvane-no-wintab" ]]; then
  for f in qwindowscontext.cpp qwindowscontext.h; do
    grep -q 'QT_CONFIG(tabletevent)' "$plugin/$f" ||
      { echo "rebuild-qt-mingw.sh: no tablet guard in $f; try KELVANE_QT_NO_TABLET=1" >&2; exit 1; }
    sed -i 's/QT_CONFIG(tabletevent)/0 \/* built without WinTab *\//' "$plugin/$f"
  done
  sed -i '/#\s*include\s*"qwindowstabletsupport.h"/d' "$plugin/qwindowspointerhandler.cpp"
  # The plugin's WinTab sources: their CMake block is switched off.
  sed -i 's/CONDITION QT_FEATURE_tabletevent/CONDITION FALSE/' "$plugin/CMakeLists.txt"
  touch "$plugin/.kelvane-no-wintab"
fi

mkdir -p "$qtsrc/build-mingw"
cd "$qtsrc/build-mingw"
../configure -prefix "$prefix" -xplatform win32-g++ -qt-host-path /usr -release -shared \
  -nomake tests -nomake examples -no-opengl -no-dbus -no-icu -qt-zlib -qt-libpng -qt-libjpeg \
  -qt-pcre -qt-harfbuzz -qt-freetype -qt-doubleconversion -no-feature-sql -no-feature-network \
  -no-feature-vulkan "${feature_args[@]}" -- \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -G Ninja
cmake --build . --parallel "$jobs"
$SUDO cmake --install .

cmake -S "$spngsrc" -B "$work/build-spng" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DSPNG_SHARED=ON -DSPNG_STATIC=OFF -DBUILD_EXAMPLES=OFF
cmake --build "$work/build-spng" --parallel "$jobs"
$SUDO cmake --install "$work/build-spng"

if [[ $pack -eq 1 ]]; then
  tar -C "$(dirname "$prefix")" -cJf "$root/build-win/qt6.4.2-mingw-w64-x86_64.tar.xz" \
    --transform "s|^$(basename "$prefix")|qt6-mingw|" "$(basename "$prefix")"
  echo "Archive: $root/build-win/qt6.4.2-mingw-w64-x86_64.tar.xz"
fi
echo "Qt for mingw with libspng installed in $prefix"
