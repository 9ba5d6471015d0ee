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

# The guide's socket recipe as written, with the sample as shipped: a BBS that answers telnet
# hands the connected socket over through DOOR32.SYS and runs
#   talvo -D %f -N %# /bbs/doors/talvo/TALVO.CFG
# in the door folder. The caller sees the title, then hangs up.
node=$prefix/node1
mkdir "$node"
python3 - "$prefix/bin/talvo" "$door" "$node" >socket.txt 2>&1 <<'PY' || fail "the socket recipe: $(cat socket.txt)"
import os, socket, subprocess, sys, time
talvo, door, node = sys.argv[1:4]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
caller = socket.create_connection(listener.getsockname())
handed, _ = listener.accept()
listener.close()
with open(os.path.join(node, "DOOR32.SYS"), "w", newline="") as f:
    f.write("2\r\n%d\r\n38400\r\nA BBS 1.0\r\n7\r\nJane Roe\r\nJANE ROE\r\n30\r\n60\r\n1\r\n1\r\n"
            % handed.fileno())
door_proc = subprocess.Popen([talvo, "-D", os.path.join(node, "DOOR32.SYS"), "-N", "1",
                              os.path.join(door, "TALVO.CFG")], cwd=door,
                             pass_fds=(handed.fileno(),), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
handed.close()
caller.settimeout(0.2)
seen, end = b"", time.time() + 20
while b"press any key" not in seen and time.time() < end:
    try:
        data = caller.recv(65536)
        if not data:
            break
        seen += data
    except socket.timeout:
        pass
caller.close()
try:
    status = door_proc.wait(timeout=20)
except subprocess.TimeoutExpired:
    door_proc.kill()
    door_proc.wait()
    sys.exit("the door did not end when the caller hung up")
err = door_proc.stderr.read().decode(errors="replace")
if b"press any key" not in seen:
    sys.exit("the caller never saw the title (status %d): %s" % (status, err))
if status != 2:
    sys.exit("the door ended with %d, not 2 (carrier lost): %s" % (status, err))
PY
grep -q "JANE ROE" PLAYERS.DAT || fail "the socket caller was not stored"

# Started where the data folder has no art (a league of its own, --data): the installed art
# is shown, and nothing is said missing.
league=$prefix/league
mkdir "$league"
mkfifo keys2
"$prefix/bin/talvo" TALVO.CFG STDIO --data "$league" <keys2 >out2.txt 2>err2.txt &
door_pid=$!
exec 3>keys2
for _ in $(seq 200); do
  grep -q "press any key" out2.txt && break
  sleep 0.1
done
exec 3>&-
wait "$door_pid" || true
grep -q "press any key" out2.txt || fail "no title without art in the data folder: $(cat err2.txt)"
grep -q $'\x1b\\[' out2.txt || fail "no art sent"
if grep -q "shown without it" err2.txt; then fail "the installed art was not found: $(cat err2.txt)"; fi
[[ ! -e $league/VELMPULL.ANS ]] || fail "art was copied into the data folder"

"$prefix/bin/talvo" --version | grep -q '^talvo ' || fail "talvo --version"
"$prefix/bin/talvo" -h | grep -q 'AuthorNames=SILVER MARMOT,GORDON HABERL' || fail "talvo -h"
"$prefix/bin/talvo-sysop" --version | grep -q '^talvo-sysop ' || fail "talvo-sysop --version"

"$prefix/bin/talvo-sysop" standings >standings.txt || fail "talvo-sysop standings failed"
grep -q "JOHN DOE" standings.txt || fail "talvo-sysop does not list the caller"
"$prefix/bin/talvo-sysop" --help | grep -q '^usage: talvo-sysop' || fail "talvo-sysop --help"
echo "installed and ran from $prefix"
