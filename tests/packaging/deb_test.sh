#!/bin/sh
# cpack -G DEB into a temporary directory, then the package as dpkg sees
# it: its control fields, the shared-library dependencies found in the
# binaries, and exactly the files it ships, with view kept off the paths
# that the system's own view command holds. With UMASK, cpack runs under
# that umask (Debian 13 gives users 0002): the modes must not change.
# Usage: deb_test.sh BUILD_DIR MAN_SOURCE_DIR linked-in|shared hardened|unhardened [UMASK]
set -eu
. "$(dirname "$0")/common.sh"
need cpack cmake dpkg-deb dpkg dpkg-shlibdeps dpkg-dev dpkg-parsechangelog dpkg-dev file file \
  readelf binutils man man-db lexgrog man-db groff groff-base gzip gzip lintian lintian
build=$1
mansource=$2
runtime=${3:-linked-in}
hardening=${4:-hardened}
[ -z "${5:-}" ] || umask "$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB failed" >&2
  exit 1
fi
set -- "$work"/out/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "FAIL: expected one package, found: $*" >&2
  exit 1
fi
deb=$1

field() { dpkg-deb -f "$deb" "$1"; }

# No Debian package is called dosview; the name also names the file.
[ "$(field Package)" = dosview ] || fail "Package is '$(field Package)'"
case $(basename "$deb") in
  dosview_*_"$(dpkg --print-architecture)".deb) ;;
  *) fail "package file is named $(basename "$deb")" ;;
esac
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
case $(field Maintainer) in
  *?" <"?*@?*">") ;;
  *) fail "Maintainer is '$(field Maintainer)'" ;;
esac
description=$(field Description)
summary=$(printf '%s\n' "$description" | head -n 1)
[ -n "$summary" ] || fail "Description has no summary line"
[ "$(printf '%s\n' "$description" | wc -l)" -gt 3 ] || fail "Description has no long description"

# Worked out by dpkg-shlibdeps from the binaries, with versions. Where the
# C++ runtime is linked in, the package needs the C library alone.
depends=$(field Depends)
case ", $depends," in
  *", libc6 (>= "*) ;;
  *) fail "Depends lacks a versioned libc6: '$depends'" ;;
esac
case "$runtime, $depends," in
  linked-in,*libstdc++*) fail "Depends names the C++ runtime, which is linked in: '$depends'" ;;
  shared,*", libstdc++6 (>= "*) ;;
  shared,*) fail "Depends lacks a versioned libstdc++6: '$depends'" ;;
esac

# Exactly these files, owned by root, with Debian's modes; no /usr/bin/view
# and no /usr/share/man/man1/view.1.gz, which are the alternatives' links,
# but /usr/bin/dosview and its page.
dpkg-deb -c "$deb" >"$work/contents"
actual=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' "$work/contents" | sort)
expected=$(sort <<'EOF'
lrwxrwxrwx root/root ./usr/bin/dosview
-rwxr-xr-x root/root ./usr/bin/lptstat
-rwxr-xr-x root/root ./usr/bin/scanpeek
-rwxr-xr-x root/root ./usr/lib/dosview/bin/view
-rw-r--r-- root/root ./usr/lib/dosview/share/man/man1/view.1.gz
-rw-r--r-- root/root ./usr/share/doc/dosview/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/dosview/copyright
-rw-r--r-- root/root ./usr/share/doc/dosview/examples/cp437.txt
-rw-r--r-- root/root ./usr/share/doc/dosview/examples/welcome.txt
-rw-r--r-- root/root ./usr/share/man/man1/dosview.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/lptstat.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/scanpeek.1.gz
EOF
)
if [ "$actual" != "$expected" ]; then
  fail "package contents differ from the expected list"
  printf 'expected:\n%s\nactual:\n%s\n' "$expected" "$actual" >&2
fi
odd_dirs=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print $1, $2, $6 }' "$work/contents")
[ -z "$odd_dirs" ] || fail "directories without mode 0755 and owner root (umask $(umask)): $odd_dirs"

root=$work/root
dpkg-deb -x "$deb" "$root"

# Compressed with no name or time stamp in the header.
for file in usr/lib/dosview/share/man/man1/view.1.gz usr/share/man/man1/lptstat.1.gz \
            usr/share/man/man1/scanpeek.1.gz usr/share/man/man1/dosview.1.gz \
            usr/share/doc/dosview/changelog.gz; do
  [ -f "$root/$file" ] || continue
  header=$(od -An -tu1 -j3 -N5 "$root/$file" | tr -s ' ' ' ' | sed 's/^ //; s/ $//')
  [ "$header" = "0 0 0 0 0" ] || fail "$file keeps a name or time stamp (flags, mtime: $header)"
done

# The examples: the samples of the source tree, byte for byte.
for sample in cp437.txt welcome.txt; do
  example=$root/usr/share/doc/dosview/examples/$sample
  [ -f "$example" ] || continue
  cmp -s "$example" "$mansource/../samples/$sample" || fail "examples/$sample is not samples/$sample"
done

# Pages: the sources; dosview(1) is view(1) under its own name, which
# whatis and apropos find.
for page in usr/lib/dosview/share/man/man1/view.1.gz usr/share/man/man1/lptstat.1.gz \
            usr/share/man/man1/scanpeek.1.gz; do
  [ -f "$root/$page" ] || continue
  source=$mansource/$(basename "$page" .gz)
  gzip -dc "$root/$page" | cmp -s - "$source" || fail "$page is not $source compressed"
done
dosviewpage=$root/usr/share/man/man1/dosview.1.gz
if [ -f "$dosviewpage" ]; then
  whatis=$(lexgrog "$dosviewpage" 2>&1) || true
  case $whatis in
    *": \"dosview - "?*) ;;
    *) fail "dosview.1 has no NAME line for dosview: $whatis" ;;
  esac
  warnings=$(gzip -dc "$dosviewpage" | groff -t -ww -man -Tutf8 -z 2>&1) || true
  [ -z "$warnings" ] || fail "groff -ww on dosview.1: $warnings"
  # view.1 with nothing changed but the name, and the command dosview
  # wherever it is typed or named, up to NOTES, which tells the two apart.
  sed 's/dosview/view/g; s/DOSVIEW/VIEW/g' "$mansource/view.1" >"$work/view.1"
  gzip -dc "$dosviewpage" | sed 's/dosview/view/g; s/DOSVIEW/VIEW/g' | cmp -s - "$work/view.1" ||
    fail "dosview.1 differs from view.1 in more than the name"
  named=$(gzip -dc "$dosviewpage" | sed '/^\.SH NOTES/,$d' | groff -man -Tutf8 -P-cbou 2>/dev/null |
          grep -nw view) || true
  [ -z "$named" ] || fail "dosview.1 calls the command view: $named"
fi

# /usr/bin/dosview is the viewer.
[ "$(readlink "$root/usr/bin/dosview")" = ../lib/dosview/bin/view ] ||
  fail "/usr/bin/dosview links to '$(readlink "$root/usr/bin/dosview")'"
version=$(field Version)
# It answers by the name it was started by, the one its page has.
answer=$("$root/usr/bin/dosview" --version 2>&1) || fail "dosview --version failed"
[ "$answer" = "dosview (dosview) $version" ] || fail "dosview --version printed '$answer'"
answer=$("$root/usr/bin/dosview" --help 2>&1) || fail "dosview --help failed"
case $answer in
  "Usage: dosview [FILE]"*"dosview(1)"*) ;;
  *) fail "dosview --help printed: $answer" ;;
esac
answer=$("$root/usr/lib/dosview/bin/view" --version 2>&1) || fail "view --version failed"
[ "$answer" = "view (dosview) $version" ] || fail "/usr/lib/dosview/bin/view --version printed '$answer'"

# The licence and the history, as Debian keeps them.
copyright=$root/usr/share/doc/dosview/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
  holder=$(sed -n 's/^Copyright (c) //p' "$mansource/../LICENSE")
  grep -qx "Copyright: $holder" "$copyright" || fail "copyright does not name '$holder'"
  grep -qx "License: Expat" "$copyright" || fail "copyright does not give the MIT (Expat) licence"
  sed -n '/^Permission/,$p' "$mansource/../LICENSE" | sed 's/^$/./; s/^/ /' >"$work/terms"
  sed -n '/^ Permission/,$p' "$copyright" | cmp -s - "$work/terms" || fail "copyright's terms are not LICENSE's"
fi
changelog=$root/usr/share/doc/dosview/changelog.gz
if [ -f "$changelog" ]; then
  gzip -dc "$changelog" >"$work/changelog"
  logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1) || true
  [ "$logged" = "$version" ] || fail "changelog's latest entry is '$logged', the package $version"
fi

# Debian's checks: no error or warning, and, in a build that has it, the
# hardening in place.
faults='^(E|W): '
[ "$hardening" = unhardened ] || faults="$faults|hardening-"
lintian -I "$deb" >"$work/lintian" 2>&1 || true
if grep -Eq "$faults" "$work/lintian"; then
  fail "lintian finds fault with the package"
  grep -E "$faults" "$work/lintian" >&2
fi

# Binaries: stripped, as Debian ships them.
for binary in usr/bin/lptstat usr/bin/scanpeek usr/lib/dosview/bin/view; do
  [ -f "$root/$binary" ] || continue
  if readelf -S "$root/$binary" | grep -Eq '\.symtab|\.debug_'; then
    fail "$binary is not stripped"
  fi
done

# With /usr/lib/dosview/bin first in PATH, `view` and `man view` are ours.
bindir=$root/usr/lib/dosview/bin
[ "$(PATH="$bindir:$PATH" command -v view)" = "$bindir/view" ] || fail "view is not found through PATH"
manpage=$(env -u MANPATH PATH="$bindir:$PATH" man -w view 2>&1 || true)
[ "$manpage" = "$root/usr/lib/dosview/share/man/man1/view.1.gz" ] ||
  fail "man -w view with the package's bin directory first in PATH gives '$manpage'"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "Debian package $(basename "$deb"): OK"
