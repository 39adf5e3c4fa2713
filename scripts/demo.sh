#!/usr/bin/env bash
# A short tour of the zqr tool on the bundled sample data (`make demo`).
# Usage: scripts/demo.sh BUILD_DIR     (for example build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
zqr="$build/tools/zqr/zqr"
if [ ! -x "$zqr" ]; then
  echo "demo: $zqr is missing; build first (make build)" >&2
  exit 1
fi

# Shows a command as one would type it, then runs it.
quoted() {
  local out="" arg
  for arg in "$@"; do
    if [[ $arg =~ ^[A-Za-z0-9_./=:-]+$ ]]; then
      out+=" $arg"
    else
      out+=" '${arg//\'/\'\\\'\'}'"
    fi
  done
  printf '%s' "${out# }"
}
# Commands stand out in bold on a terminal; a log gets no escape codes.
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; else bold='' plain=''; fi
run() {
  printf '\n%s$ zqr %s%s\n' "$bold" "$(quoted "$@")" "$plain"
  local status=0
  "$zqr" "$@" 2>&1 || status=$?
  [ "$status" -eq 0 ] || printf '(exit status %d)\n' "$status"
}
say() { printf '\n# %s\n' "$*"; }

say "The bundled sample: customers with numbers, texts, a nested address, tags and missing values."
run query --format count 'id > 0'
run query 'age >= 88 && address.country == "NO" && visits > 50'

say "An index on address.city serves the comparison; the other part is checked per candidate."
run query --format ids --stats --index address.city 'address.city == "Kraków" && age < 22'

say "Whole-text regular expressions, =~~ ignoring case; OR and AND, NOT binds loosest."
run query --format count 'name =~~ "zo.*" OR tags[0] == "vip" && visits > 200'
run query --format count '! age >= 30 && age < 60'

say "A missing score is unknown, not false: the comparison fails for those records."
run query --format count --stats 'score >= 4.5'

say "What the plug-in made of a predicate: its tree, the lookup key, the index that serves it."
run explain --format tree --index age 'age >= 80 && name =~ "Zo.*"'

say "Chosen columns, aligned for a terminal; the first five that qualify."
run query --format table --fields id,name,address.city,balance --limit 5 'balance > 19500.0'

say "A rejected predicate: the plug-in's message, a caret under the token, a hint."
run check 'age >= 18 && (balance > 100'
run check 'age >= 18 && adress.city == "Oslo"'

say "User operators, registered by the tool for the parse."
run query --user-operators --format count 'email endswith "example.org" && name contains "ü"'

say "CSV with typed columns, arithmetic in the predicate."
run query --data examples/orders.csv 'quantity * unit_price > 1350 && shipped == 1'

say "The shell: the data loaded once, one predicate or dot-command a line (here from a pipe)."
lines=('age > 85 && visits > 150' '.format count' 'age > 85 && active == 1')
printf '\n%s$ printf '"'"'%%s\\n'"'"' %s | zqr shell%s\n' "$bold" "$(quoted "${lines[@]}")" "$plain"
printf '%s\n' "${lines[@]}" | "$zqr" shell 2>&1
