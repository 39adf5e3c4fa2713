#!/usr/bin/env bash
# Installs the DuckDB peer's Node.js packages, exactly as the lock file pins
# them, when they are missing or older than the lock.  Without Node.js or npm
# the benchmark runs without DuckDB and says so.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "bench: no Node.js or npm here; DuckDB's figures will be left out" >&2
  exit 0
fi
stamp=node_modules/.installed-from-lock
if [ -f "$stamp" ] && [ "$stamp" -nt package-lock.json ]; then
  exit 0
fi
if npm ci --no-audit --no-fund --loglevel=error >/dev/null; then
  touch "$stamp"
else
  echo "bench: npm ci failed; DuckDB's figures will be left out" >&2
fi
