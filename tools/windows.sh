#!/usr/bin/env bash
# Cross-builds quilltag.exe and the tests for 64-bit Windows with MinGW-w64,
# runs every test under Wine, and checks that the Windows program gives the
# same screen (line ends aside) and the same IMAIL-AR.NEW as the Linux one
# on the bundled sample. Installs the cross compiler and Wine where missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null 2>&1 || missing+=(wine wine64)
. tools/apt-need.sh
apt_need "${missing[@]}"
wine=wine
command -v wine >/dev/null 2>&1 || wine=wine64
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build-win/wineprefix}"

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DQUILLTAG_TESTS=ON -DQUILLTAG_WERROR=ON >/dev/null
cmake --build build-win -j "$(nproc)"

# One file, needing no DLL beyond those every Windows has.
dlls=$(x86_64-w64-mingw32-objdump -p build-win/quilltag.exe | awk '/DLL Name/ {print $3}' | sort | tr '\n' ' ')
echo "windows: quilltag.exe imports $dlls"
for dll in $dlls; do
  case "$dll" in KERNEL32.dll|msvcrt.dll|ucrtbase.dll|api-ms-win-*) ;; *) echo "windows: unexpected $dll"; exit 1 ;; esac
done

timeout 900 "$wine" build-win/tests/quilltag_tests.exe --gtest_brief=1 </dev/null

# The same run on both hosts.
[ -x build/quilltag ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build build -j "$(nproc)" >/dev/null; }
cmake --build build -j "$(nproc)" --target quilltag quilltag-mkarea >/dev/null
rm -rf build-win/compare && mkdir -p build-win/compare/linux build-win/compare/windows
for host in linux windows; do
  cp sample/SAMPLE.NA build-win/compare/$host/
  build/quilltag-mkarea sample/areas.txt build-win/compare/$host/IMAIL.AR >/dev/null
done
(cd build-win/compare/linux && ../../../build/quilltag SAMPLE.NA /FORCED > screen.txt)
(cd build-win/compare/windows && "$wine" ../../quilltag.exe SAMPLE.NA /FORCED </dev/null | tr -d '\r' > screen.txt)
cmp build-win/compare/linux/screen.txt build-win/compare/windows/screen.txt
cmp build-win/compare/linux/IMAIL-AR.NEW build-win/compare/windows/IMAIL-AR.NEW
echo "windows: the same screen and IMAIL-AR.NEW on both hosts"

# The release zip: the program and the docs, nothing else.
rm -rf build-win/release && mkdir -p build-win/release
cp build-win/quilltag.exe README.md build-win/release/
cp packaging/copyright build-win/release/COPYING.txt
(cd build-win/release && cmake -E tar cf ../quilltag-1.00-win64.zip --format=zip quilltag.exe README.md COPYING.txt)
echo "windows: build-win/quilltag-1.00-win64.zip"
