#!/bin/sh
# Installs what building and testing FLOPEX needs on Debian: the compiler
# and build tools, GoogleTest, and the independent FAT and image tools that
# the tests compare against (mtools, dosfstools, libdsk-utils); with an
# option, what one further step needs as well.
set -e
packages="cmake g++ make libgtest-dev mtools dosfstools libdsk-utils util-linux attr python3"
[ "$1" = "--fuzz" ] && packages="$packages clang libclang-rt-14-dev"
[ "$1" = "--bench" ] && packages="$packages hyperfine p7zip-full time"
# Checking the Debian package that cpack makes.
[ "$1" = "--package" ] && packages="$packages lintian"
# Cross-building flopex.exe and running it and its tests under Wine;
# googletest holds the GoogleTest sources the Windows test binary is built from.
[ "$1" = "--windows" ] && packages="$packages g++-mingw-w64-x86-64-posix wine wine64 googletest"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
