#!/usr/bin/env bash
# Builds QUILLTAG and runs it on the bundled sample: an area file made by
# quilltag-mkarea from sample/areas.txt, and the echo list sample/SAMPLE.NA.
# The run happens in build/sample/, which then holds IMAIL-AR.NEW.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target quilltag quilltag-mkarea >/dev/null

rm -rf build/sample
mkdir -p build/sample
cp sample/SAMPLE.NA build/sample/
cd build/sample
../quilltag-mkarea ../../sample/areas.txt IMAIL.AR
echo "\$ quilltag SAMPLE.NA"
set +e
../quilltag SAMPLE.NA
code=$?
set -e
echo "exit code: $code"
ls -l IMAIL.AR IMAIL-AR.NEW
