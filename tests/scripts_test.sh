#!/usr/bin/env bash
# The scripts as a developer meets them: every one answers --help with its usage and does
# nothing else (no build directory appears, nothing is installed), refuses a number of jobs
# that is not one, and scripts/door runs a door given by a relative path from where it was
# started, and stops with its own error, before "what the visit changed", when the door cannot
# be started.
#
#   tests/scripts_test.sh WORK_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$1
mkdir -p "$work"
work=$(cd "$work" && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }

before=$(ls -a "$src")
for script in build test demo package bench faults fuzz door install-deps; do
  out=$("$src/scripts/$script" --help 2>&1) || fail "scripts/$script --help exits with $?"
  [ -n "$out" ] || fail "scripts/$script --help prints nothing"
  grep -q "scripts/$script\|install-deps" <<<"$out" || fail "scripts/$script --help: $out"
  [ "$("$src/scripts/$script" -h 2>&1)" = "$out" ] || fail "scripts/$script -h differs from --help"
done
[ "$(ls -a "$src")" = "$before" ] || fail "a --help changed the source tree: $(diff <(echo "$before") <(ls -a "$src"))"

for script in build test demo package bench faults fuzz door; do
  for jobs in 0 x ""; do
    set +e
    err=$("$src/scripts/$script" -j "$jobs" 2>&1 >/dev/null)
    code=$?
    set -e
    [ "$code" -eq 2 ] || fail "scripts/$script -j '$jobs' exits with $code, not 2"
    grep -q "the number of jobs must be a whole number above 0" <<<"$err" ||
      fail "scripts/$script -j '$jobs' says: $err"
  done
done
[ "$(ls -a "$src")" = "$before" ] || fail "a refused -j changed the source tree"

# A stand-in door that records where it ran and what it was given.
mkdir -p "$work/bin"
cat >"$work/bin/door" <<'DOOR'
#!/bin/sh
pwd >"$RECORD"
echo "$TARVANCE_COM1 $*" >>"$RECORD"
exit 7
DOOR
chmod +x "$work/bin/door"
set +e
out=$(cd "$work" && RECORD="$work/record" "$src/scripts/door" --dir "$work/node" --door bin/door \
        rfc2217://127.0.0.1:9 SL=20 2>"$work/door.err")
code=$?
set -e
[ "$code" -eq 7 ] || fail "scripts/door with a relative --door exits with $code: $(cat "$work/door.err")"
[ "$(head -n 1 "$work/record")" = "$work/node" ] || fail "the door ran in $(head -n 1 "$work/record")"
[ "$(tail -n 1 "$work/record")" = "rfc2217://127.0.0.1:9 SL=20" ] || fail "the door got $(tail -n 1 "$work/record")"
grep -q 'The door ended with exit code 7' <<<"$out" || fail "no summary after the visit: $out"

# A door that cannot be started: the script's error and the shell's code, no summary.
chmod -x "$work/bin/door"
for door in bin/door bin/no-such-door "$work/bin"; do
  set +e
  out=$(cd "$work" && "$src/scripts/door" --dir "$work/node" --door "$door" x 2>"$work/door.err")
  code=$?
  set -e
  [ "$code" -eq 127 ] || fail "scripts/door --door $door exits with $code"
  grep -q 'is not a program that can be run' "$work/door.err" ||
    fail "scripts/door --door $door says: $(cat "$work/door.err")"
  [ -z "$out" ] || fail "scripts/door --door $door reported a visit: $out"
done
echo "every script's --help and -j, and scripts/door's --door"
