#!/usr/bin/env bash
# The Debian package as a sysop gets it: built by scripts/package, its contents (every file in
# its place, the manual pages with their ENVIRONMENT and FILES, Debian's copyright and changelog,
# the README for an installed system) and Debian's lintian on it, then unpacked into a scratch
# root (the machine's own /usr is never touched), and a whole verified visit run with the
# installed door, the installed simulator and the installed examples, the way tarvance(1)
# shows it.
#
#   tests/package_test.sh WORK_DIR
#
# Every wait is for an event (the simulator's first line, a program's exit), with limits for a
# loaded machine; the visit takes its real time, about half a minute.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$1
mkdir -p "$work"
work=$(cd "$work" && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }
sim_pid=""
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; true' EXIT

# The package, from its own Release build.
deb=$("$src/scripts/package" --build-dir "$work/build" 2>"$work/package.log") ||
  { cat "$work/package.log" >&2; fail "scripts/package"; }
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -f "$deb" Depends | grep -q 'libncursesw6' ||
  fail "Depends does not name ncursesw: $(dpkg-deb -f "$deb" Depends)"

# Every file the package holds, and nothing else. The front end's systemd unit is there when
# the source has one; the development README.md stays in the source.
expected="$work/contents.expected"
{
  printf '%s\n' usr/bin/tarvance usr/bin/tarvance-frontend usr/bin/tarvance-modemsim \
    usr/share/doc/tarvance/README usr/share/doc/tarvance/changelog.gz \
    usr/share/doc/tarvance/copyright
  (cd "$src" && find examples -type f -printf 'usr/share/doc/tarvance/%p\n')
  (cd "$src" && find man -name '*.1' -printf 'usr/share/man/man1/%f.gz\n')
  (cd "$src" && find man -name '*.5' -printf 'usr/share/man/man5/%f.gz\n')
  (cd "$src" && find tools -mindepth 2 -maxdepth 2 -name '*.service' \
     -printf 'usr/lib/systemd/system/%f\n')
} | sort >"$expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v -e '/$' -e '^$' | sort >"$work/contents"
diff -u "$expected" "$work/contents" >&2 || fail "the package does not hold exactly the files above"

# Debian's checks of a package: no error, and no warning but those named here with why.
allowed_warnings=()
lintian "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" ||
  { cat "$work/lintian.txt" "$work/lintian.err" >&2; fail "lintian could not check the package"; }
if grep -q '^E: ' "$work/lintian.txt"; then
  cat "$work/lintian.txt" >&2
  fail "lintian found errors"
fi
while IFS= read -r warning; do
  tag=$(awk '{ print $3 }' <<<"$warning")
  [[ " ${allowed_warnings[*]} " == *" $tag "* ]] || { cat "$work/lintian.txt" >&2; fail "lintian: $warning"; }
done < <(grep '^W: ' "$work/lintian.txt" || true)

root="$work/root"
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
bin="$root/usr/bin"
doc="$root/usr/share/doc/tarvance"

# Debian's copyright file in its machine-readable format, and a changelog of this version.
[ "$(head -n 1 "$doc/copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright is not in the machine-readable format"
zcat "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "changelog.gz is not the changelog of $version"
# The README for an installed system names what is installed and never the source tree's
# scripts and build directories.
grep -q '/usr/bin/tarvance-frontend' "$doc/README" || fail "the README does not name the programs"
if grep -n -E 'scripts/|build/|build-[a-z]+/' "$doc/README"; then
  fail "the installed README points into the source tree"
fi
# Each manual page says what it reads from the environment and which files it uses.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  for section in ENVIRONMENT FILES; do
    zcat "$page" | grep -q "^\.SH $section\$" || fail "$(basename "$page") has no $section section"
  done
done
# The package's door keeps the activity log, and says so.
"$bin/tarvance" --version | grep -q '^  TARVANCE_LOGGING=ON ' ||
  fail "the package's door is not built with the activity log: $("$bin/tarvance" --version)"

for program in tarvance tarvance-modemsim tarvance-frontend; do
  [ -x "$bin/$program" ] || fail "$program is not installed"
  if readelf -S "$bin/$program" | grep -q '\.symtab'; then fail "$program is not stripped"; fi
  [ "$("$bin/$program" --version | head -n 1)" = "$program $version" ] || fail "$program --version"
  "$bin/$program" --help | grep -q "^usage: $program" || fail "$program --help"
  page=$(MANPATH="$root/usr/share/man" man -w "$program") || fail "no manual page for $program"
  [ "$page" = "$root/usr/share/man/man1/$program.1.gz" ] || fail "$program's page is $page"
done
[ -f "$root/usr/lib/systemd/system/tarvance-frontend.service" ] ||
  fail "the front end's systemd unit is not installed"
MANPATH="$root/usr/share/man" MANWIDTH=80 man -P cat tarvance 2>/dev/null |
  grep -q 'callback verifier door' || fail "man tarvance does not show the page"
page=$(MANPATH="$root/usr/share/man" man -w tarvance.conf) || fail "no manual page for tarvance.conf"
[ "$page" = "$root/usr/share/man/man5/tarvance.conf.5.gz" ] || fail "tarvance.conf's page is $page"

# The door directory from the installed examples, its caller logged on now.
node="$work/node1"
rm -rf "$node"
cp -r "$doc/examples/door" "$node"
logon=$(( $(date +%-H) * 3600 + $(date +%-M) * 60 + $(date +%-S) ))
sed -i "8s/.*/$logon\r/;15s/.*/$logon\r/" "$node/SFDOORS.DAT"
cp "$node/RNUser.LST" "$work/users.expected"
printf '415-555-0123, JOHN SMITH\r\n' >>"$work/users.expected"

# The installed simulator, its address read as soon as it listens.
rm -f "$work/sim.out"
mkfifo "$work/sim.out"
"$bin/tarvance-modemsim" --scenario "$doc/examples/scenarios/verified.scenario" \
  --transcript "$work/transcript.txt" --time-limit 300 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3<"$work/sim.out"
IFS= read -r -t 60 url <&3 || { cat "$work/sim.err" >&2; fail "the simulator did not start"; }
cat <&3 >"$work/sim.log" &
exec 3<&-

# The door as a BBS starts it: in the node's directory, a clean environment, no terminal.
start=$(date +%s)
set +e
(cd "$node" && env -i PATH="$PATH" TARVANCE_COM1="$url" \
   timeout 300 "$bin/tarvance" SL=20 VT=90 </dev/null >"$work/door.out" 2>"$work/door.err")
door_exit=$?
wait "$sim_pid"
sim_exit=$?
set -e
sim_pid=""
elapsed=$(( $(date +%s) - start ))
now=$(( $(date +%-H) * 3600 + $(date +%-M) * 60 + $(date +%-S) ))
report() {
  echo "door exit $door_exit, simulator exit $sim_exit; standard error:" >&2
  cat "$work/door.err" "$work/sim.err" >&2
  cat "$work/transcript.txt" >&2
}
[ "$door_exit" -eq 0 ] && [ "$sim_exit" -eq 0 ] || { report; fail "a program did not end with 0"; }

line() { awk -v n="$1" 'BEGIN { RS = "\r\n" } NR == n { print; exit }' "$node/SFDOORS.DAT"; }
[ "$(line 11)" = 20 ] || { report; fail "line 11 is $(line 11), not the level SL=20"; }
# VT=90 against the caller's 60 minutes: 30 minutes more today, and the seconds of the visit.
adjust=$(line 16)
if [ "$now" -ge "$logon" ]; then
  [ "$adjust" -ge 1800 ] && [ "$adjust" -le $(( 1800 + elapsed + 2 )) ] ||
    fail "line 16 is $adjust after a visit of $elapsed s"
fi
cmp -s "$node/RNUser.LST" "$work/users.expected" ||
  fail "RNUser.LST is not the old list and the caller's line: $(cat -A "$node/RNUser.LST")"
grep -q 'CORRECT!!' "$work/transcript.txt" || fail "the caller never heard the password was right"
# Headless, the door's last line on standard error names the ending; the log has the visit.
[ "$(tail -n 1 "$work/door.err")" = \
  "tarvance: ended: verified; the caller returns to the BBS (reason 200); exit code 0" ] ||
  { report; fail "standard error does not end with the ending"; }
grep -q 'JOHN SMITH verified. SL =20 VT=90' "$node/Tarvance.Log" ||
  fail "Tarvance.Log has no line for the verified caller: $(cat -A "$node/Tarvance.Log" 2>&1)"
echo "verified with the installed programs of $(basename "$deb") in $elapsed s"
