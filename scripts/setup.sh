#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are installed.  Installs the
# missing ones with apt-get when it can (as root, or through sudo); otherwise
# stops and names them.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  clang-format-14             # CI's formatting check (scripts/check_sources.sh)
  bison                       # the predicate grammar
  libre2-dev                  # the kernel's regular expressions
  liblmdb-dev                 # the kernel's database files
  libxxhash-dev               # the checksums of a database file's chunks
  libgtest-dev libgmock-dev   # tests
  libbenchmark-dev            # benchmarks
  libsqlite3-dev              # the benchmark's SQLite peer
  time                        # the benchmark's peak memory of the tool (a child's own, not the bench's)
  libmuparser-dev             # the benchmark's muparser peer (left out when missing)
  libcli11-dev                # the zqr tool's command line
  libsimdjson-dev             # the zqr tool's JSON lines reader
  zlib1g-dev                  # the zqr tool's gzip-compressed inputs
  libedit-dev                 # line editing and history in zqr shell
  pybind11-dev python3-dev    # the Python module
  python3-pytest              # its tests
  python3-pandas              # its data frames
  python3-dask python3-distributed  # its scale-out
  python3-matplotlib          # the benchmark's plots and targets table (bench/plot.py, bench/targets.py)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "setup: cannot install packages (not root, no sudo). Please install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
