#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks every file is there, and runs the installed
# programs the way a sysop setting up a door would.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/talvo bin/talvo-sysop share/talvo/VELMPULL.ANS share/talvo/VELM3.ANS \
         share/talvo/TALVO.CFG share/doc/talvo/SYSOP.md share/doc/talvo/standings.schema.json \
         share/doc/talvo/national.schema.json share/man/man6/talvo.6 \
         share/man/man8/talvo-sysop.8; do
  [[ -s $prefix/$f ]] || fail "$f was not installed"
done
[[ -x $prefix/bin/talvo && -x $prefix/bin/talvo-sysop ]] || fail "the programs are not executable"
for page in share/man/man6/talvo.6 share/man/man8/talvo-sysop.8; do
  grep -q '^\.TH ' "$prefix/$page" || fail "$page is no man page"
done

# A door folder as the guide sets one up: the shipped files copied in, a drop file written.
door=$prefix/door
mkdir "$door"
cp "$prefix"/share/talvo/* "$door"/
printf 'COM0:\r\n0\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nJOHN DOE\r\nSPRINGFIELD, IL\r\n' >"$door/DOOR.SYS"
printf '555\r\n555\r\nPASS\r\n30\r\n1\r\n01-01-90\r\n3600\r\n60\r\nGR\r\n' >>"$door/DOOR.SYS"
cd "$door"
# The sample configuration is read as it ships (its comments raise no warnings); the caller's
# input closes once the title shows, so the session ends as a lost carrier.
mkfifo keys
"$prefix/bin/talvo" TALVO.CFG STDIO <keys >out.txt 2>err.txt &
door_pid=$!
exec 3>keys
for _ in $(seq 200); do
  grep -q "press any key" out.txt && break
  sleep 0.1
done
exec 3>&-
status=0
wait "$door_pid" || status=$?
grep -q "press any key" out.txt || fail "the installed art and configuration did not show the title"
[[ $status -eq 2 ]] || fail "talvo ended with $status, not 2 (carrier lost): $(cat err.txt)"
if grep -q "setting ignored" err.txt; then fail "the sample configuration has a bad line: $(cat err.txt)"; fi

"$prefix/bin/talvo-sysop" standings >standings.txt || fail "talvo-sysop standings failed"
grep -q "JOHN DOE" standings.txt || fail "talvo-sysop does not list the caller"
"$prefix/bin/talvo-sysop" --help | grep -q '^usage: talvo-sysop' || fail "talvo-sysop --help"
echo "installed and ran from $prefix"
