#!/usr/bin/env bash
# Builds the Debian package and the .tar.gz with cpack, unpacks the package
# into a temporary folder, runs the unpacked quilltag on the bundled sample,
# and checks the package with lintian. Fails on any lintian error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
missing=()
command -v lintian >/dev/null 2>&1 || missing+=(lintian)
command -v mandoc >/dev/null 2>&1 || missing+=(mandoc)
. tools/apt-need.sh
. tools/holds.sh
apt_need "${missing[@]}"

for page in man/*.1; do mandoc -T lint -W warning "$page"; done

cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DQUILLTAG_TESTS=OFF >/dev/null
cmake --build build-package -j "$(nproc)" >/dev/null
(cd build-package && cpack >/dev/null)
deb=build-package/quilltag_1.00_amd64.deb
tgz=build-package/quilltag-1.00.tar.gz
ls -l "$deb" "$tgz"
# The archive unpacks into one folder and holds the README.
tar tzf "$tgz" | holds -v '^quilltag-1.00/' && { echo "package: $tgz holds files outside quilltag-1.00/"; exit 1; }
tar tzf "$tgz" | holds -x 'quilltag-1.00/README.md' || { echo "package: $tgz holds no README"; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
mkdir "$root/run"
cp sample/SAMPLE.NA "$root/run/"
"$root/usr/bin/quilltag-mkarea" sample/areas.txt "$root/run/IMAIL.AR"
(cd "$root/run" && "$root/usr/bin/quilltag" SAMPLE.NA)
cmp -s "$root/run/IMAIL-AR.NEW" "$root/run/IMAIL.AR" && { echo "package: nothing was updated"; exit 1; }
[ "$(wc -c < "$root/run/IMAIL-AR.NEW")" -eq "$(wc -c < "$root/run/IMAIL.AR")" ]

lintian --fail-on error "$deb"
echo "package: $deb is lintian-clean"
