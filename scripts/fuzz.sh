#!/usr/bin/env bash
# Runs each libFuzzer target of a built sanitize tree for a while:
#   scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
# New inputs collect under BUILD_DIR/fuzz/NAME/corpus (the corpora in the
# repository are only read); a crash leaves its input there as crash-*, and
# the script ends with a non-zero status naming the target.
set -euo pipefail
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(predicate operators regex jsonlines csv schema database)
fi
dictionary() {
  case $1 in
    predicate | operators) echo "-dict=$here/fuzz/predicate.dict" ;;
    regex) echo "-dict=$here/fuzz/regex.dict" ;;
    jsonlines | schema) echo "-dict=$here/fuzz/jsonlines.dict" ;;
  esac
}
# A database file has a few pages at least.
maxLength() { [ "$1" = database ] && echo 32768 || echo 4096; }
failed=()
for name in "${targets[@]}"; do
  work=$build/fuzz/$name
  mkdir -p "$work/corpus"
  echo "fuzz_$name: ${seconds} s"
  # shellcheck disable=SC2046 # the dictionary option is one word or none
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$(maxLength "$name")" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 $(dictionary "$name") \
      -artifact_prefix="$work/" "$work/corpus" "$here/fuzz/corpus/$name" \
      2>"$work/log"; then
    failed+=("$name")
    tail -40 "$work/log"
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}" >&2
  exit 1
fi
