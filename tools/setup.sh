#!/usr/bin/env bash
# Installs what building and testing QUILLTAG needs, where it is missing:
# a C++20 compiler, CMake, GoogleTest, zlib and Python 3 (Debian packages),
# toml++'s headers, and CrashMail II, whose reader judges the crashmail.prefs
# the tests write.
set -euo pipefail

missing=()
command -v g++ >/dev/null 2>&1 || command -v c++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v make >/dev/null 2>&1 || command -v ninja >/dev/null 2>&1 || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
# zlib inflates the lists inside a ZIP archive.
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
# The test that the code page tables are what Python's codecs give.
command -v python3 >/dev/null 2>&1 || missing+=(python3)
command -v crashmail >/dev/null 2>&1 || missing+=(crashmail)
# toml++ reads Maximus 3's areas.toml (its headers only).
[ -f /usr/include/toml++/toml.h ] || missing+=(libtomlplusplus-dev)

. "$(dirname "$0")/apt-need.sh"
apt_need "${missing[@]}"
