#!/bin/sh
# A user's build needs no packaging tool: the source tree configures with
# nothing to be found in the system's program directories but the
# compiler and make, given by path, so that gzip, dpkg and the rest are
# missing. Only the Debian package's own install step needs them.
# Usage: configure_test.sh SOURCE_DIR CXX_COMPILER MAKE_PROGRAM
set -eu
. "$(dirname "$0")/common.sh"
need cmake cmake
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cmake -S "$source" -B "$work/build" -DBUILD_TESTING=OFF \
     "-DCMAKE_IGNORE_PATH=/usr/local/sbin;/usr/local/bin;/usr/sbin;/usr/bin;/sbin;/bin" \
     "-DCMAKE_CXX_COMPILER=$2" "-DCMAKE_MAKE_PROGRAM=$3" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "FAIL: the build does not configure without the packaging tools" >&2
  exit 1
fi
echo "configured without the packaging tools: OK"
