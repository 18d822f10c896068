#!/usr/bin/env bash
# Cross-builds QUILLTAG for 64-bit Windows and for 32-bit Windows (XP SP3 and
# later) with MinGW-w64, runs every test of each under Wine (64-bit and
# 32-bit), checks the Windows console of both programs under Wine inside
# tmux, checks that both give the same screen (line ends aside) and the same
# IMAIL-AR.NEW as the Linux one on the bundled sample, holds the 32-bit
# program's imports against what XP has, and makes the release zip of both.
# Installs the cross compilers, Wine and tmux where missing.
#
#   build-win/       64-bit program and tests
#   build-win32/     32-bit program (win32 thread model), the one released
#   build-win32-tests/  32-bit tests (posix thread model, for GoogleTest)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

. tools/apt-need.sh
. tools/holds.sh
# 32-bit Wine comes from Debian's i386 architecture.
if ! dpkg --print-foreign-architectures | holds -x i386; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo dpkg --add-architecture i386
fi
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++-win32 >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686)
command -v wine >/dev/null 2>&1 || missing+=(wine wine64)
dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | holds "ok installed" || missing+=(wine32:i386)
command -v tmux >/dev/null 2>&1 || missing+=(tmux)
# The static zlib both Windows programs link.
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] && [ -f /usr/i686-w64-mingw32/lib/libz.a ] || missing+=(libz-mingw-w64-dev)
apt_need "${missing[@]}"
export WINEDEBUG=-all

# A Wine prefix of its own for each build folder, made anew whenever the Wine
# packages changed since it was made: a prefix made before wine32 was there
# cannot start any program afterwards.
wine_stamp="$(dpkg-query -W -f='${Package} ${Version}\n' wine wine64 wine32:i386 2>/dev/null | sort | tr '\n' ' ')"
prefix_for() {
  local prefix="$PWD/$1/wineprefix"
  if [ "$(cat "$prefix.stamp" 2>/dev/null)" != "$wine_stamp" ]; then
    rm -rf "$prefix"
    mkdir -p "$1"
    echo "$wine_stamp" > "$prefix.stamp"
  fi
  echo "$prefix"
}

configure() {  # folder toolchain extra-options...
  local dir=$1 toolchain=$2
  shift 2
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DQUILLTAG_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
configure build-win mingw-w64-x86_64.cmake -DQUILLTAG_TESTS=ON
configure build-win32 mingw-w64-i686.cmake -DQUILLTAG_TESTS=OFF
configure build-win32-tests mingw-w64-i686.cmake -DQUILLTAG_MINGW_THREADS=posix -DQUILLTAG_TESTS=ON

# Each program is one file that needs no DLL beyond those every Windows has.
imports() { "$1" -p "$2" | awk '/DLL Name:/ {dll=$3; next} dll && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ && $3 ~ /^[A-Za-z_]/ {print dll, $3}' | sort -u; }
for pair in "x86_64-w64-mingw32-objdump build-win/quilltag.exe" "i686-w64-mingw32-objdump build-win32/quilltag.exe"; do
  set -- $pair
  dlls=$(imports "$1" "$2" | awk '{print $1}' | sort -u | tr '\n' ' ')
  echo "windows: $2 imports $dlls"
  for dll in $dlls; do
    case "$dll" in KERNEL32.dll|msvcrt.dll) ;; *) echo "windows: unexpected $dll in $2"; exit 1 ;; esac
  done
done
# The 32-bit program calls nothing that XP SP3 lacks.
xp_check() {  # imports on standard input; fails on one that XP does not have
  awk 'NR == FNR { if ($0 !~ /^#/ && NF >= 4) { min[$1 " " $2] = $3 " " $4 } next }
       { key = $1 " " $2
         if (!(key in min)) { print "windows: " key " is not in tools/windows-xp-imports.txt"; bad = 1; next }
         if (min[key] !~ /^Windows (95|98|NT|2000|XP)$/) { print "windows: " key " needs " min[key]; bad = 1 } }
       END { exit bad }' tools/windows-xp-imports.txt -
}
imports i686-w64-mingw32-objdump build-win32/quilltag.exe | xp_check
# The check itself finds a Vista call.
if echo "KERNEL32.dll GetTickCount64" | xp_check >/dev/null; then echo "windows: the XP check let GetTickCount64 through"; exit 1; fi
echo "windows: build-win32/quilltag.exe calls only what Windows XP has"

prefix64=$(prefix_for build-win)
prefix32=$(prefix_for build-win32-tests)
[ -x build/quilltag ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; }
cmake --build build -j "$(nproc)" --target quilltag quilltag-mkarea >/dev/null

# Every test, under 64-bit and under 32-bit Wine.
WINEPREFIX=$prefix64 timeout 900 wine build-win/tests/quilltag_tests.exe --gtest_brief=1 </dev/null
WINEPREFIX=$prefix32 timeout 900 wine build-win32-tests/tests/quilltag_tests.exe --gtest_brief=1 </dev/null

# The console of each program, as a sysop sees it.
bash tools/wine-console-test.sh build-win/quilltag.exe build-win/tests/quilltag-seam.exe build/quilltag-mkarea "$prefix64"
bash tools/wine-console-test.sh build-win32/quilltag.exe build-win32-tests/tests/quilltag-seam.exe \
  build/quilltag-mkarea "$prefix32"

# The same run on every host.
rm -rf build-win/compare && mkdir -p build-win/compare/linux build-win/compare/win64 build-win/compare/win32
for host in linux win64 win32; do
  cp sample/SAMPLE.NA build-win/compare/$host/
  build/quilltag-mkarea sample/areas.txt build-win/compare/$host/IMAIL.AR >/dev/null
done
(cd build-win/compare/linux && ../../../build/quilltag SAMPLE.NA /FORCED > screen.txt)
(cd build-win/compare/win64 && WINEPREFIX=$prefix64 wine ../../quilltag.exe SAMPLE.NA /FORCED </dev/null | tr -d '\r' > screen.txt)
(cd build-win/compare/win32 && WINEPREFIX=$prefix32 wine ../../../build-win32/quilltag.exe SAMPLE.NA /FORCED </dev/null | tr -d '\r' > screen.txt)
for host in win64 win32; do
  cmp build-win/compare/linux/screen.txt build-win/compare/$host/screen.txt
  cmp build-win/compare/linux/IMAIL-AR.NEW build-win/compare/$host/IMAIL-AR.NEW
done
echo "windows: the same screen and IMAIL-AR.NEW on Linux, 64-bit and 32-bit Windows"

# The release zip: both programs, each with quilltag-mkarea beside it in a
# folder that says which Windows it is for, and the docs as text files with
# CR LF line ends, which every Notepad shows.
rm -rf build-win/release && mkdir -p "build-win/release/64-bit Windows" "build-win/release/32-bit Windows (XP and later)"
# The released programs are stripped: the symbols serve only a debugger.
for program in quilltag quilltag-mkarea; do
  x86_64-w64-mingw32-strip -o "build-win/release/64-bit Windows/$program.exe" build-win/$program.exe
  i686-w64-mingw32-strip -o "build-win/release/32-bit Windows (XP and later)/$program.exe" build-win32/$program.exe
done
# README.TXT is the Windows sysop's own guide, in plain text.
sed 's/$/\r/' packaging/README-WINDOWS.TXT > build-win/release/README.TXT
sed 's/$/\r/' packaging/copyright > build-win/release/COPYING.TXT
rm -f build-win/quilltag-1.00-win64.zip build-win/quilltag-1.00-windows.zip
members=("64-bit Windows/quilltag.exe" "64-bit Windows/quilltag-mkarea.exe"
         "32-bit Windows (XP and later)/quilltag.exe" "32-bit Windows (XP and later)/quilltag-mkarea.exe"
         README.TXT COPYING.TXT)
(cd build-win/release && cmake -E tar cf ../quilltag-1.00-windows.zip --format=zip "${members[@]}")
# Every line of the docs ends with CR LF; README.TXT is ASCII, 78 columns.
for doc in README.TXT COPYING.TXT; do
  if grep -qv $'\r$' "build-win/release/$doc"; then echo "windows: $doc has a line without CR LF"; exit 1; fi
done
if LC_ALL=C grep -q '[^ -~'$'\r'']' build-win/release/README.TXT; then echo "windows: README.TXT is not ASCII"; exit 1; fi
if awk 'length($0) > 79 { exit 1 }' build-win/release/README.TXT; then :; else echo "windows: README.TXT has a line over 78 columns"; exit 1; fi
ls -l "build-win/release/64-bit Windows/" "build-win/release/32-bit Windows (XP and later)/"
echo "windows: build-win/quilltag-1.00-windows.zip"
