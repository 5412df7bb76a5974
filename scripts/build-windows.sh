#!/usr/bin/env bash
# Cross-builds Kelvane Auto Capture for 64-bit Windows and packs the portable
# bundle: build-win/KelvaneCapture-win64/ (the exe and every DLL it needs)
# and build-win/KelvaneCapture-win64.zip.
#
# Qt 6 for mingw comes from KELVANE_QT_MINGW (an unpacked prefix), else from
# /opt/qt6-mingw, else from the archive ../shared/toolchains/qt6.4.2-mingw-
# w64-x86_64.tar.xz beside the project, unpacked once into build-win/toolchain.
# scripts/rebuild-qt-mingw.sh builds that prefix from source.
#   KELVANE_WIN_TARGETS="a b"   further targets to build (the Windows tests)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build="$root/build-win"
archive="${KELVANE_QT_ARCHIVE:-$root/../shared/toolchains/qt6.4.2-mingw-w64-x86_64.tar.xz}"
triple=x86_64-w64-mingw32
prepared_sha256=a78458f09662e2cdc17a9253001ffa922c0ea93bfaf286655dd0b8f26c13739a

scripts/deps.sh build windows

# ---- the Qt prefix
qt="${KELVANE_QT_MINGW:-}"
if [[ -z "$qt" && -d /opt/qt6-mingw/lib/cmake/Qt6 ]]; then
  qt=/opt/qt6-mingw
fi
if [[ -z "$qt" ]]; then
  [[ -f "$archive" ]] || { echo "build-windows.sh: no Qt for mingw: $archive is missing" >&2; exit 3; }
  qt="$build/toolchain/qt6-mingw"
  stamp="$build/toolchain/.unpacked-from"
  want_stamp="$(stat -c '%s %Y' "$archive") $(basename "$archive")"
  if [[ ! -d "$qt/lib/cmake/Qt6" || "$(cat "$stamp" 2>/dev/null)" != "$want_stamp" ]]; then
    # The prepared archive is checked; one named by KELVANE_QT_ARCHIVE (a
    # rebuild packed by scripts/rebuild-qt-mingw.sh --pack) is taken as is.
    if [[ -z "${KELVANE_QT_ARCHIVE:-}" ]]; then
      echo "$prepared_sha256  $archive" | sha256sum --check --status ||
        { echo "build-windows.sh: $archive is not the prepared toolchain (sha256)" >&2; exit 3; }
    fi
    echo "Unpacking $(basename "$archive") into $build/toolchain"
    rm -rf "$build/toolchain"
    mkdir -p "$build/toolchain"
    tar -C "$build/toolchain" -xf "$archive"
    echo "$want_stamp" >"$stamp"
  fi
fi
[[ -d "$qt/lib/cmake/Qt6" ]] || { echo "build-windows.sh: $qt holds no Qt 6" >&2; exit 3; }

# The .pc files name the prefix they were installed to; copies rewritten for
# where it is now keep pkg-config on the prefix's own packages.
pcdir="$build/pkgconfig"
mkdir -p "$pcdir"
rm -f "$pcdir"/*.pc
for pc in "$qt"/lib/pkgconfig/*.pc; do
  [[ -e "$pc" ]] || continue
  old_prefix=$(sed -n 's/^prefix=//p' "$pc" | head -n1)
  sed "s|${old_prefix}|${qt}|g" "$pc" >"$pcdir/$(basename "$pc")"
done

# ---- configure and build
cmake -S "$root" -B "$build/cmake" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$qt" \
  -DKELVANE_MINGW_PKG_CONFIG_DIRS="$pcdir" \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DKELVANE_BUILD_BENCH=OFF >"$build/configure.log" || { cat "$build/configure.log"; exit 1; }
grep -q "PNG encoder: zlib" "$build/configure.log" ||
  { echo "build-windows.sh: zlib for mingw was not found (libz-mingw-w64-dev)" >&2; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build/cmake" --target KelvaneCapture ${KELVANE_WIN_TARGETS:-}

# ---- the bundle
gcc_dir=$(dirname "$($triple-g++-posix -print-libgcc-file-name)")
runtime_dlls=(
  "$gcc_dir/libstdc++-6.dll"
  "$gcc_dir/libgcc_s_seh-1.dll"
  "/usr/$triple/lib/libwinpthread-1.dll"
  "/usr/$triple/lib/zlib1.dll"
)
# Copies into folder $1 everything a Qt Widgets program of this build needs
# beside it; further arguments are extra Qt module names (Test).
bundle_runtime() {
  local dir=$1; shift
  mkdir -p "$dir/platforms"
  local module
  for module in Core Gui Widgets "$@"; do
    cp -f "$qt/bin/Qt6$module.dll" "$dir/"
  done
  cp -f "$qt/plugins/platforms/qwindows.dll" "$dir/platforms/"
  local dll
  for dll in "${runtime_dlls[@]}"; do
    [[ -f "$dll" ]] || { echo "build-windows.sh: missing $dll" >&2; exit 1; }
    cp -f "$dll" "$dir/"
  done
}

bundle="$build/KelvaneCapture-win64"
rm -rf "$bundle" "$bundle.zip"
mkdir -p "$bundle"
cp "$build/cmake/KelvaneCapture.exe" "$bundle/"
bundle_runtime "$bundle"
# What is shipped carries no debug symbols (libstdc++ alone has ~20 MB);
# the copies are stripped, never the toolchain's own files.
find "$bundle" -type f \( -name '*.exe' -o -name '*.dll' \) -exec $triple-strip --strip-all {} +
# The operator's notes, with Windows line ends for Notepad.
sed 's/$/\r/' "$root/src/app/win/README.txt" >"$bundle/README.txt"

# The exe carries its icon, version information and manifest.
check_resources() {
  local exe=$1 types
  # The resource types at the top of the tree, as objdump lists them.
  types=$($triple-objdump -p "$exe" | sed -n '/The .rsrc Resource Directory/,$p' |
    sed -n 's/^[0-9a-f]\+   Entry: ID: 0x0*\([0-9a-f]\+\),.*/\1/p')
  local type
  for type in "3 ICON" "e GROUP_ICON" "10 VERSION" "18 MANIFEST"; do
    grep -qx "${type%% *}" <<<"$types" ||
      { echo "build-windows.sh: $exe has no ${type#* } resource" >&2; exit 1; }
  done
  local data
  $triple-objcopy -O binary --only-section=.rsrc "$exe" "$build/rsrc.bin"
  data=$(tr -d '\0' <"$build/rsrc.bin")
  local want
  for want in "Kelvane Auto Capture" "KelvaneCapture.exe" "PerMonitorV2" "longPathAware" \
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a"; do
    grep -aqF "$want" <<<"$data" || { echo "build-windows.sh: $exe resources lack \"$want\"" >&2; exit 1; }
  done
}
check_resources "$bundle/KelvaneCapture.exe"
(cd "$build" && zip -qr9 "$(basename "$bundle").zip" "$(basename "$bundle")")
# Deflated again by 7-Zip's encoder: about 4 % smaller, still plain deflate
# that Explorer opens.
advzip --recompress -3 --quiet "$bundle.zip"

# Every DLL the exe imports must be in the bundle or be part of Windows.
missing=$($triple-objdump -p "$bundle"/*.exe "$bundle"/*.dll "$bundle"/platforms/*.dll |
  sed -n 's/^\s*DLL Name: //p' | sort -u | while read -r dll; do
    [[ -e "$bundle/$dll" ]] || case "${dll,,}" in
      api-ms-win-*|kernel32.dll|user32.dll|gdi32.dll|shell32.dll|ole32.dll|oleaut32.dll|\
      advapi32.dll|comdlg32.dll|imm32.dll|winmm.dll|ws2_32.dll|uxtheme.dll|dwmapi.dll|\
      msvcrt.dll|version.dll|netapi32.dll|userenv.dll|wtsapi32.dll|setupapi.dll|shlwapi.dll|\
      d3d9.dll|d3d11.dll|dxgi.dll|dcomp.dll|opengl32.dll|mpr.dll|authz.dll|winspool.drv|\
      comctl32.dll|cfgmgr32.dll|ntdll.dll|bcrypt.dll|crypt32.dll|secur32.dll|dwrite.dll|\
      shcore.dll|d2d1.dll|rpcrt4.dll|iphlpapi.dll|wininet.dll) ;;
      *) echo "$dll" ;;
    esac
  done)
[[ -z "$missing" ]] || { echo "build-windows.sh: the bundle lacks: $missing" >&2; exit 1; }

# Folders for the Windows test programs, used by scripts/test-windows.sh.
if [[ -n "${KELVANE_WIN_TARGETS:-}" ]]; then
  tests_dir="$build/tests-win64"
  rm -rf "$tests_dir"
  mkdir -p "$tests_dir"
  find "$build/cmake/tests/windows" -maxdepth 1 -name '*.exe' -exec cp {} "$tests_dir/" \;
  bundle_runtime "$tests_dir" Test
fi
# Limits of what a user downloads and unpacks, in MiB as Explorer counts.
bundle_bytes=$(find "$bundle" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
zip_bytes=$(stat -c %s "$bundle.zip")
mib() { awk -v b="$1" 'BEGIN {printf "%.2f MiB (%.2f MB)", b / 1048576, b / 1e6}'; }
(( bundle_bytes <= 25 * 1048576 )) || { echo "build-windows.sh: bundle is $(mib "$bundle_bytes"), over 25 MiB" >&2; exit 1; }
(( zip_bytes <= 10 * 1048576 )) || { echo "build-windows.sh: zip is $(mib "$zip_bytes"), over 10 MiB" >&2; exit 1; }
echo "Windows bundle: $bundle, $(mib "$bundle_bytes"); $bundle.zip, $(mib "$zip_bytes")"
