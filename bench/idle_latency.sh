#!/usr/bin/env bash
# Idle CPU and key-echo latency of real sessions: starts N copies of talvo at once, each with
# its caller on a pty (the word STDIO) in a scratch folder of its own, walks each to the main
# menu, measures every process's CPU use (utime+stime from /proc) while they all wait there,
# then the time from a typed key to the first byte sent back, spread over the nodes.
#
#   bash bench/idle_latency.sh [path/to/talvo] [idle seconds] [keys] [nodes]
#
# Goals: idle at most 0.02% of one core per node, echo median under 1 ms, maximum under 15 ms.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/release/talvo}
idle=${2:-30}
keys=${3:-200}
nodes=${4:-10}
[[ -x $binary ]] || { echo "no binary at $binary (build the release preset first)" >&2; exit 2; }
binary=$(realpath "$binary")

scratch=$(mktemp -d /tmp/talvo-idle-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
for ((n = 1; n <= nodes; n++)); do
  d=$scratch/node$n
  mkdir -p "$d"
  cp "$here"/art/*.ANS "$d"/
  printf 'HZB Nationals BBS\r\nThe Sysop\r\n\r\n2\r\n' >"$d/TALVO.CFG"
  {
    for line in "COM1:" 38400 8 "$n" 38400 Y N Y Y "JOHN DOE" "SPRINGFIELD, IL" 555-123-4567 \
      555-765-4321 SECRET 30 12 12/21/26 3600 60 GR; do
      printf '%s\r\n' "$line"
    done
  } >"$d/DOOR.SYS"
done

python3 - "$binary" "$scratch" "$idle" "$keys" "$nodes" <<'PY'
import os, pty, select, signal, statistics, sys, time

binary, scratch, idle, nkeys, nnodes = (sys.argv[1], sys.argv[2], float(sys.argv[3]),
                                        int(sys.argv[4]), int(sys.argv[5]))


class Node:
    def __init__(self, folder):
        self.folder = folder
        self.master, slave = pty.openpty()
        self.pid = os.fork()
        if self.pid == 0:
            os.setsid()  # no controlling terminal: the door runs headless, the pty is the caller
            os.dup2(slave, 0)
            os.dup2(slave, 1)
            err = os.open(os.path.join(folder, "stderr.txt"), os.O_WRONLY | os.O_CREAT, 0o644)
            os.dup2(err, 2)
            os.closerange(3, 1024)
            os.chdir(folder)
            os.execv(binary, [binary, "TALVO.CFG", "STDIO"])
        os.close(slave)
        self.seen = bytearray()
        self.status = None

    def read_for(self, seconds, stop_on_first=False):
        """Reads what the door sends; returns the time of the first byte, or None."""
        first = None
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return first
            r, _, _ = select.select([self.master], [], [], left)
            if not r:
                return first
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return first
            if not data:
                return first
            if first is None:
                first = time.monotonic()
            self.seen.extend(data)
            if stop_on_first:
                return first

    def settle(self, quiet=1.0, limit=15.0):
        """Reads until the door has been silent for `quiet` seconds."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if self.read_for(quiet) is None:
                return True
        return False

    def alive(self):
        if self.status is None:
            done, st = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.status = st
        return self.status is None

    def cpu_ticks(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    def stop(self):
        if self.alive():
            os.kill(self.pid, signal.SIGTERM)
            for _ in range(50):
                if not self.alive():
                    break
                time.sleep(0.05)
            else:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)


nodes = []
try:
    for n in range(1, nnodes + 1):
        nodes.append(Node(os.path.join(scratch, f"node{n}")))
    # Walk each through the title and any "Hit [ENTER]" screens to the menu's prompt.
    for node in nodes:
        node.settle()
        for _ in range(8):
            if b"Choose" in node.seen[-4000:] or not node.alive():
                break
            os.write(node.master, b"\r")
            node.settle()
        if not node.alive():
            sys.exit(f"a door ended before reaching a prompt (wait status {node.status}); "
                     "stderr: " + open(os.path.join(node.folder, "stderr.txt")).read())
    at_menu = sum(b"Choose" in node.seen[-4000:] for node in nodes)
    print(f"{len(nodes)} nodes waiting, {at_menu} of them at the main menu")

    hz = os.sysconf("SC_CLK_TCK")
    c0 = [node.cpu_ticks() for node in nodes]
    t0 = time.monotonic()
    time.sleep(idle)
    t1 = time.monotonic()
    c1 = [node.cpu_ticks() for node in nodes]
    per = [100.0 * (b - a) / hz / (t1 - t0) for a, b in zip(c0, c1)]
    print(f"idle CPU over {t1 - t0:.1f} s: {sum(per):.3f}% of one core for all {len(nodes)} "
          f"nodes, {sum(per) / len(per):.4f}% per node on average, {max(per):.3f}% at most "
          f"(goal <= 0.02% per node; one clock tick is {100.0 / hz / (t1 - t0):.3f}%)")

    # At the menu an unknown key is echoed, then the menu is drawn again.
    lat = []
    for i in range(nkeys):
        node = nodes[i % len(nodes)]
        node.settle(quiet=0.05, limit=5.0)
        sent = time.monotonic()
        os.write(node.master, b"X")
        first = node.read_for(1.0, stop_on_first=True)
        if first is not None:
            lat.append((first - sent) * 1000.0)
    for node in nodes:
        node.settle(quiet=0.2, limit=5.0)
    if lat:
        print(f"echo latency over {len(lat)} keys: median {statistics.median(lat):.3f} ms, "
              f"max {max(lat):.3f} ms (goals: median < 1 ms, max < 15 ms)")
    else:
        print("no echo seen for any key")
    ok = bool(lat) and sum(per) / len(per) <= 0.02 and statistics.median(lat) < 1.0 \
        and max(lat) < 15.0
    sys.exit(0 if ok else 1)
finally:
    for node in nodes:
        node.stop()
PY
