#!/usr/bin/env bash
# Checks that need no build, so CI runs them first: the include boundaries
# between the libraries, and that every C++ source is clang-format clean.
# Each failure names the files and says how to fix them.
set -uo pipefail
cd "$(dirname "$0")/.."

status=0
fail() {
  echo "check_sources: $1" >&2
  shift
  printf '  %s\n' "$@" >&2
  status=1
}

# Tracked and new files alike, so that a check run before a commit sees what
# the commit will hold.
sources() { git ls-files --cached --others --exclude-standard -- "$@"; }

# The plug-in reaches the kernel through qr/kernel.h only: that header is the
# whole of what it may call, as the real kernel's interface would be.
mapfile -t offenders < <(sources 'qr/*' | grep -E '\.(cpp|h|y)$' | grep -vx 'qr/kernel.h' |
  xargs -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](zkernel|kernel|tools)/')
[ ${#offenders[@]} -eq 0 ] ||
  fail "qr/ includes kernel headers only through qr/kernel.h, and nothing of tools/:" "${offenders[@]}"

# The front end builds tree and field nodes, never the other way round: what
# a node constructor needs of the running parse is in qr/parsestate.h.
mapfile -t offenders < <(sources 'qr/tree/*' 'qr/fields/*' | grep -E '\.(cpp|h)$' |
  xargs -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]qr/frontend/')
[ ${#offenders[@]} -eq 0 ] ||
  fail "qr/tree/ and qr/fields/ include nothing from qr/frontend/:" "${offenders[@]}"

# The kernel stands in for one that knows nothing of its plug-ins or tools.
mapfile -t offenders < <(sources 'kernel/*' | grep -E '\.(cpp|h)$' |
  xargs -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]((qr|tools)/|\.\./)')
[ ${#offenders[@]} -eq 0 ] || fail "kernel/ includes nothing from qr/ or tools/:" "${offenders[@]}"

# One version, since versions format differently.
format=$(command -v clang-format-14)
if [ -z "$format" ]; then
  fail "clang-format-14 is not installed (scripts/setup.sh installs it)"
else
  # Each file is compared with its formatted self and named on a line of
  # its own: parallel checkers' messages would interleave.
  mapfile -t unformatted < <(sources '*.cpp' '*.cc' '*.cxx' '*.h' '*.hpp' |
    xargs -r -P 4 -I{} sh -c '"$1" --style=file "$2" | cmp -s - "$2" || echo "$2"' sh "$format" {} |
    sort -u)
  [ ${#unformatted[@]} -eq 0 ] ||
    fail "not clang-format clean (fix with: make format, or clang-format-14 -i FILE):" "${unformatted[@]}"
fi

[ $status -eq 0 ] && echo "check_sources: include boundaries and formatting hold"
exit $status
