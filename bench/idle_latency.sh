#!/usr/bin/env bash
# Idle CPU and key-echo latency of a real session: starts talvo with the caller on a pty
# (the word STDIO) in a scratch folder, walks to the main menu, measures the process's CPU
# use while it waits there, then the time from each typed key to the first byte sent back.
#
#   bash bench/idle_latency.sh [path/to/talvo] [idle seconds] [keys]
#
# Goals: at most 1% of one core while idle, echo within 15 ms.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/release/talvo}
idle=${2:-10}
keys=${3:-30}
[[ -x $binary ]] || { echo "no binary at $binary (build the release preset first)" >&2; exit 2; }
binary=$(realpath "$binary")

scratch=$(mktemp -d /tmp/talvo-idle-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp "$here"/art/*.ANS "$scratch"/
printf 'HZB Nationals BBS\r\nThe Sysop\r\n\r\n2\r\n' >"$scratch/TALVO.CFG"
{
  for line in "COM1:" 38400 8 1 38400 Y N Y Y "JOHN DOE" "SPRINGFIELD, IL" 555-123-4567 \
    555-765-4321 SECRET 30 12 12/21/26 3600 60 GR; do
    printf '%s\r\n' "$line"
  done
} >"$scratch/DOOR.SYS"

python3 - "$binary" "$scratch" "$idle" "$keys" <<'EOF'
import os, pty, select, signal, statistics, sys, time

binary, scratch, idle, nkeys = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
master, slave = pty.openpty()
pid = os.fork()
if pid == 0:
    os.setsid()  # no controlling terminal: the door runs headless, the pty is only the caller
    os.dup2(slave, 0)
    os.dup2(slave, 1)
    err = os.open(os.path.join(scratch, "stderr.txt"), os.O_WRONLY | os.O_CREAT, 0o644)
    os.dup2(err, 2)
    os.closerange(3, 256)
    os.chdir(scratch)
    os.execv(binary, [binary, "TALVO.CFG", "STDIO"])
os.close(slave)
seen = bytearray()

def read_for(seconds, stop_on_first=False):
    """Reads what the door sends; returns the time of the first byte, or None."""
    first = None
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return first
        r, _, _ = select.select([master], [], [], left)
        if not r:
            return first
        try:
            data = os.read(master, 65536)
        except OSError:
            return first
        if not data:
            return first
        if first is None:
            first = time.monotonic()
            if stop_on_first:
                seen.extend(data)
                return first
        seen.extend(data)

def settle(quiet=1.0, limit=15.0):
    """Reads until the door has been silent for `quiet` seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if read_for(quiet) is None:
            return True
    return False

status = None

def alive():
    global status
    if status is None:
        done, st = os.waitpid(pid, os.WNOHANG)
        if done:
            status = st
    return status is None

def cpu_ticks():
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime

try:
    # Walk through the title and any "Hit [ENTER]" screens to the menu's "Choose :" prompt.
    settle()
    for _ in range(8):
        if b"Choose" in seen[-4000:] or not alive():
            break
        os.write(master, b"\r")
        settle()
    if not alive():
        sys.exit(f"the door ended before reaching a prompt (wait status {status}); stderr: "
                 + open(os.path.join(scratch, "stderr.txt")).read())
    at_menu = b"Choose" in seen[-4000:]
    print(f"waiting at {'the main menu' if at_menu else 'a prompt (menu not recognised)'}")

    hz = os.sysconf("SC_CLK_TCK")
    t0, c0 = time.monotonic(), cpu_ticks()
    read_for(idle)
    t1, c1 = time.monotonic(), cpu_ticks()
    cpu = 100.0 * (c1 - c0) / hz / (t1 - t0)
    print(f"idle CPU: {cpu:.2f}% of one core over {t1 - t0:.1f} s (goal <= 1%)")

    # At the menu an unknown key is echoed, then the menu is drawn again.
    lat = []
    echoed = 0
    for i in range(nkeys):
        sent = time.monotonic()
        before = len(seen)
        os.write(master, b"X")
        first = read_for(1.0, stop_on_first=True)
        if first is not None:
            lat.append((first - sent) * 1000.0)
            echoed += b"X" in seen[before:]
        settle(quiet=0.2, limit=5.0)
    if lat:
        print(f"echo latency over {len(lat)} keys: median {statistics.median(lat):.2f} ms, "
              f"max {max(lat):.2f} ms (goal <= 15 ms); the key itself in the first read: "
              f"{echoed}/{len(lat)}")
    else:
        print("no echo seen for any key")
    ok = cpu <= 1.0 and lat and max(lat) <= 15.0
    sys.exit(0 if ok else 1)
finally:
    if alive():
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            if not alive():
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
EOF
