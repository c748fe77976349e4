#!/bin/sh
# cmake --install into a temporary prefix: the three programs in bin/ and
# run from there, a manual page for each in share/man/man1/ that groff
# renders without a single warning, and nothing of the Debian layout.
# Usage: install_test.sh BUILD_DIR MAN_SOURCE_DIR
set -eu
. "$(dirname "$0")/common.sh"
need cmake cmake groff groff-base lexgrog man-db
build=$1
work=$(mktemp -d)
prefix=$work/prefix

# cmake --install writes its list of files into the build directory, where
# it may be the record of a real install: that one is put back afterwards.
manifest=$build/install_manifest.txt
if [ -f "$manifest" ]; then
  cp -p "$manifest" "$work/manifest"
fi
restore() {
  if [ -f "$work/manifest" ]; then
    cp -p "$work/manifest" "$manifest"
  else
    rm -f "$manifest"
  fi
  rm -rf "$work"
}
trap restore EXIT

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
fi

# The headings each page must have, besides NAME, SYNOPSIS, DESCRIPTION,
# OPTIONS, EXIT STATUS, EXAMPLES and SEE ALSO.
headings() {
  case $1 in
    view) echo "KEYS|SCREENS|PRINTING|SHELL|ENVIRONMENT|FILES|NOTES" ;;
    lptstat) echo "KEYS|ENVIRONMENT|FILES" ;;
    scanpeek) echo "KEYS|NOTES" ;;
  esac
}

for program in view lptstat scanpeek; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  page=$prefix/share/man/man1/$program.1
  if [ ! -f "$page" ]; then
    fail "share/man/man1/$program.1 is not installed"
    continue
  fi

  for device in utf8 ascii; do
    if ! warnings=$(groff -t -ww -man -T"$device" -z "$page" 2>&1) || [ -n "$warnings" ]; then
      fail "groff -ww -man -T$device on $program.1: $warnings"
    fi
  done

  # apropos and whatis know the page by its NAME line.
  whatis=$(lexgrog "$page" 2>&1) || true
  case $whatis in
    *"\"$program - "?*) ;;
    *) fail "$program.1 has no NAME line that man-db can read: $whatis" ;;
  esac

  text=$(groff -man -Tutf8 -P-cbou "$page" 2>/dev/null)
  IFS='|'
  for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO" $(headings "$program"); do
    printf '%s\n' "$text" | grep -qx "$heading" || fail "$program.1 has no $heading section"
  done
  unset IFS
done

# The page of view describes the settings the program reads.
viewtext=$(groff -man -Tutf8 -P-cbou "$prefix/share/man/man1/view.1" 2>/dev/null || true)
for setting in LPT1 COMSPEC PROMPT; do
  printf '%s\n' "$viewtext" | sed -n '/^ENVIRONMENT$/,/^[A-Z]/p' | grep -Eq "^ +$setting( |\$)" ||
    fail "view.1 does not describe $setting under ENVIRONMENT"
done

# Each program and its page give the same version.
for program in view lptstat scanpeek; do
  answer=$("$prefix/bin/$program" --version 2>&1) || fail "installed $program --version failed"
  version=${answer#"$program (dosview) "}
  title=$(sed -n 's/^\.TH .*"dosview \([^"]*\)".*/\1/p' "$prefix/share/man/man1/$program.1")
  [ "$title" = "$version" ] || fail "$program --version says '$answer', its page's title dosview '$title'"
  grep -qF "$program (dosview) $version" "$prefix/share/man/man1/$program.1" ||
    fail "$program.1 does not show the line '$program (dosview) $version'"
done

# The installed programs run: keys from a pipe, the printer a file.
output=$(printf '\033OP' | "$prefix/bin/scanpeek" 2>&1) || fail "installed scanpeek failed"
[ "$output" = "Press any extended key; press F1 to exit." ] || fail "installed scanpeek printed: $output"
output=$(echo | LPT1=$work/printout "$prefix/bin/lptstat" 2>&1) || fail "installed lptstat failed"
expected=$(printf 'Turn on your printer. Press any key to continue...\nSelected.\nNot busy.')
[ "$output" = "$expected" ] || fail "installed lptstat printed: $output"

# The package's own layout and compressed pages belong to the package only.
[ ! -e "$prefix/lib/dosview" ] || fail "lib/dosview was installed outside the package"
leaked=$(find "$prefix" -name '*.gz')
[ -z "$leaked" ] || fail "compressed pages were installed: $leaked"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "install tree and manual pages: OK"
