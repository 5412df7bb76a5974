#!/usr/bin/env bash
# Cross-builds Kelvane Auto Capture for 64-bit Windows and packs the portable
# bundle: build-win/KelvaneCapture-<version>-win64/ (the exe, every DLL it
# needs, README.txt in five languages and the LICENSES folder) and
# build-win/KelvaneCapture-<version>-win64.zip; <version> is the one the
# exe's version resource carries (the project's VERSION in CMakeLists.txt).
# build-win/bundle-name holds the folder's name for the scripts that use it.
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
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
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

# The version as the exe's resources carry it: the configured resource
# script's ProductVersion.
version=$(sed -n 's/^ *VALUE "ProductVersion", "\([0-9.]*\)"$/\1/p' "$build/cmake/KelvaneCapture.rc")
[[ -n "$version" ]] || { echo "build-windows.sh: no ProductVersion in $build/cmake/KelvaneCapture.rc" >&2; exit 1; }
bundle="$build/KelvaneCapture-$version-win64"
rm -rf "$build"/KelvaneCapture-*win64 "$build"/KelvaneCapture-*win64.zip
mkdir -p "$bundle"
cp "$build/cmake/KelvaneCapture.exe" "$bundle/"
bundle_runtime "$bundle"
# What is shipped carries no debug symbols (libstdc++ alone has ~20 MB);
# the copies are stripped, never the toolchain's own files.
find "$bundle" -type f \( -name '*.exe' -o -name '*.dll' \) -exec $triple-strip --strip-all {} +
# The operator's notes, with Windows line ends for Notepad: README.txt in
# English, which names the other four, and one file for each other
# language of the window.
for notes in README.txt README-zh_CN.txt README-zh_TW.txt README-ja_JP.txt README-ko_KR.txt; do
  sed 's/$/\r/' "$root/src/app/win/$notes" >"$bundle/$notes"
  grep -qF "LICENSES" "$bundle/$notes" ||
    { echo "build-windows.sh: $notes does not name the LICENSES folder" >&2; exit 1; }
done

# ---- the licences of what the bundle ships, taken from this machine: the
# common licence texts and the copyright files of the Debian packages the
# DLLs come from (Qt's DLLs are built from Debian's qt6-base source).
licenses="$bundle/LICENSES"
mkdir -p "$licenses"
copy_notice() { # source, name in LICENSES
  [[ -s "$1" ]] || { echo "build-windows.sh: missing licence text $1" >&2; exit 1; }
  sed 's/$/\r/' "$1" >"$licenses/$2"
}
copy_notice /usr/share/common-licenses/LGPL-3 LGPL-3.txt
copy_notice /usr/share/common-licenses/GPL-3 GPL-3.txt
# Of Qt's copyright file, the header, every licence text and the stanzas of
# files built into the shipped DLLs and plugin; those of its tests,
# examples, documentation, tools and other platforms' code are left out.
awk 'function shipped(p) {
    if (p ~ /\/(doc|tests?|examples?|snippets)\// || p ~ /\.(qdoc|py|pl|bat|sh|mm|cmake)$/) return 0
    return p == "*" || p ~ /^src\/(corelib|gui|widgets|3rdparty|plugins\/platforms\/windows|platformsupport)(\/|$)/
  }
  BEGIN { RS = ""; ORS = "\n\n" }
  NR == 1 || !/^Files:/ { print; next }
  {
    n = split($0, lines, "\n"); keep = 0
    for (i = 1; i <= n && (i == 1 || lines[i] ~ /^ /); i++) {
      line = lines[i]; sub(/^Files:/, "", line)
      m = split(line, patterns, /[ \t]+/)
      for (j = 1; j <= m; j++) if (patterns[j] != "" && shipped(patterns[j])) keep = 1
    }
    if (keep) print
  }' /usr/share/doc/libqt6core6/copyright >"$build/qt-copyright"
grep -q "src/3rdparty/zlib/src" "$build/qt-copyright" ||
  { echo "build-windows.sh: no zlib stanza left in Qt's copyright file" >&2; exit 1; }
copy_notice "$build/qt-copyright" Qt-copyright.txt
# Of the GCC and mingw-w64 copyright files, the parts that cover what is
# shipped: GCC's notice up to its list of the runtime libraries under the
# exception (the rest covers libbacktrace, libquadmath, Go, Ada and others;
# the exception has a file of its own), mingw-w64's winpthreads stanzas with
# their licences. The zip has no room for the parts of neither.
runtime_copyright=/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
sed -n '1,/^The libbacktrace library is licensed/p' "$runtime_copyright" | sed '$d' >"$build/gcc-runtime-copyright"
grep -q "libstdc++-v3" "$build/gcc-runtime-copyright" ||
  { echo "build-windows.sh: no runtime library list in $runtime_copyright" >&2; exit 1; }
copy_notice "$build/gcc-runtime-copyright" GCC-runtime-copyright.txt
sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/requirements of the license of GCC\.$/p' "$runtime_copyright" |
  sed 's/$/\r/' >"$licenses/GCC-RUNTIME-LIBRARY-EXCEPTION.txt"
grep -q "No Weakening of GCC Copyleft" "$licenses/GCC-RUNTIME-LIBRARY-EXCEPTION.txt" ||
  { echo "build-windows.sh: the GCC runtime library exception was not found in $runtime_copyright" >&2; exit 1; }
awk 'BEGIN { RS = ""; ORS = "\n\n" }
  NR == 1 || /^Files: mingw-w64-libraries\/winpthreads\/(\*|include|src)/ ||
  /^License: (expat|BSD-3-clause-Lockless|BSD-3-clause|public-domain)\n/' \
  /usr/share/doc/mingw-w64-x86-64-dev/copyright >"$build/winpthreads-copyright"
grep -q "^Files: mingw-w64-libraries/winpthreads/\*" "$build/winpthreads-copyright" ||
  { echo "build-windows.sh: no winpthreads stanza in mingw-w64's copyright file" >&2; exit 1; }
copy_notice "$build/winpthreads-copyright" winpthreads-copyright.txt
copy_notice /usr/share/doc/libz-mingw-w64/copyright zlib-copyright.txt
qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$qt"/lib/cmake/Qt6/Qt6ConfigVersion*.cmake | head -n1)
[[ -n "$qt_version" ]] || { echo "build-windows.sh: the Qt prefix names no version" >&2; exit 1; }
sed -e "s/@VERSION@/$version/g" -e "s/@QT_VERSION@/$qt_version/g" \
  "$root/src/app/win/LICENSES.txt" | sed 's/$/\r/' >"$licenses/README.txt"
# Every file of the folder is named in its index and in README.txt's
# licence section, and the index names no file that is not there.
for f in "$licenses"/*; do
  name=$(basename "$f")
  [[ "$name" == README.txt ]] && continue
  grep -qF "$name" "$licenses/README.txt" ||
    { echo "build-windows.sh: LICENSES/README.txt does not name $name" >&2; exit 1; }
done
for name in $(grep -o '[A-Za-z0-9.-]*\.txt' "$licenses/README.txt" | sort -u); do
  [[ -e "$licenses/$name" ]] || { echo "build-windows.sh: LICENSES/README.txt names $name, not shipped" >&2; exit 1; }
done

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
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a" "$version"; do
    grep -aqF "$want" <<<"$data" || { echo "build-windows.sh: $exe resources lack \"$want\"" >&2; exit 1; }
  done
}
check_resources "$bundle/KelvaneCapture.exe"
(cd "$build" && zip -qr9 "$(basename "$bundle").zip" "$(basename "$bundle")")
# Deflated again by zopfli (advzip's -4): about 4 % smaller than zip's own,
# a few kB below 7-Zip's encoder (-3), at about 30 s on one core; still plain
# deflate that Explorer opens.
advzip --recompress -4 --quiet "$bundle.zip"
echo "$(basename "$bundle")" >"$build/bundle-name"

# What the zip holds, as the operator unpacks it: one folder named like the
# zip, with the exe, its DLLs, the platform plugin, README.txt and LICENSES.
listing=$(unzip -Z1 "$bundle.zip")
for want in KelvaneCapture.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll \
  libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll README.txt README-zh_CN.txt \
  README-zh_TW.txt README-ja_JP.txt README-ko_KR.txt \
  LICENSES/README.txt LICENSES/LGPL-3.txt LICENSES/GPL-3.txt LICENSES/Qt-copyright.txt \
  LICENSES/GCC-RUNTIME-LIBRARY-EXCEPTION.txt LICENSES/GCC-runtime-copyright.txt \
  LICENSES/winpthreads-copyright.txt LICENSES/zlib-copyright.txt; do
  grep -qxF "$(basename "$bundle")/$want" <<<"$listing" ||
    { echo "build-windows.sh: $(basename "$bundle.zip") lacks $want" >&2; exit 1; }
done
stray=$(grep -v "^$(basename "$bundle")/" <<<"$listing" || true)
[[ -z "$stray" ]] || { echo "build-windows.sh: the zip holds files outside its folder: $stray" >&2; exit 1; }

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
