# Shared by the packaging checks: counting failures, and the tools they
# need, each missing one a failure that names its Debian package.
failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# need TOOL PACKAGE...: stops the check when a tool is missing.
need() {
  missing=
  while [ $# -ge 2 ]; do
    command -v "$1" >/dev/null 2>&1 || missing="$missing $1 (Debian package $2)"
    shift 2
  done
  if [ -n "$missing" ]; then
    echo "FAIL: this check needs:$missing; scripts/install-deps test installs them" >&2
    exit 1
  fi
}
