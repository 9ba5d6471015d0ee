#!/usr/bin/env bash
# How soon the charset question at the start ends once the caller's terminal has answered:
# starts talvo N times with its caller on a pty (the word STDIO), answers the cursor-position
# request as a terminal does, sometimes in one write and sometimes in two a moment apart (as
# terminal multiplexers and telnet clients may), and times from the answer's last byte to
# the door's blanking of the test character.
#
#   bash bench/charset_answer.sh [path/to/talvo] [starts]
#
# Goal: every question ends within 1 ms of its answer. On a loaded machine run it under
# `chrt -f 10` (as root), so that what is timed is the door and not the scheduler's queue.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$here/build/release/talvo}
starts=${2:-200}
[[ -x $binary ]] || { echo "no binary at $binary (build the release preset first)" >&2; exit 2; }
binary=$(realpath "$binary")

scratch=$(mktemp -d /tmp/talvo-charset-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
printf 'HZB Nationals BBS\r\nThe Sysop\r\n\r\n2\r\n' >"$scratch/TALVO.CFG"
{
  for line in "COM1:" 38400 8 1 38400 Y N Y Y "JOHN DOE" "SPRINGFIELD, IL" 555-123-4567 \
    555-765-4321 SECRET 30 12 12/21/26 3600 60 GR; do
    printf '%s\r\n' "$line"
  done
} >"$scratch/DOOR.SYS"

python3 - "$binary" "$scratch" "$starts" <<'PY'
import os, pty, random, select, signal, statistics, sys, time

binary, scratch, starts = sys.argv[1], sys.argv[2], int(sys.argv[3])
QUESTION, ERASE = b"\x1b[6n", b"\r  \r"
rng = random.Random(26)


def read_until(fd, marker, seen, limit):
    end = time.monotonic() + limit
    while marker not in seen:
        left = end - time.monotonic()
        if left <= 0:
            return None
        r, _, _ = select.select([fd], [], [], left)
        if not r:
            return None
        try:
            data = os.read(fd, 65536)
        except OSError:
            return None
        if not data:
            return None
        seen.extend(data)
    return time.monotonic()


lat, missed, kinds = [], 0, {}
for n in range(starts):
    master, slave = pty.openpty()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        os.dup2(slave, 0)
        os.dup2(slave, 1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 2)
        os.closerange(3, 1024)
        os.chdir(scratch)
        os.execv(binary, [binary, "TALVO.CFG", "STDIO"])
    os.close(slave)
    seen = bytearray()
    try:
        if read_until(master, QUESTION, seen, 5.0) is None:
            missed += 1
            continue
        after = seen[seen.index(QUESTION) + len(QUESTION):]
        answer = b"\x1b[1;3R"  # a CP437 terminal: the test character took two columns
        if n % 2:
            cut = rng.randint(1, len(answer) - 1)
            os.write(master, answer[:cut])
            time.sleep(rng.uniform(0, 0.0005))
            os.write(master, answer[cut:])
        else:
            time.sleep(rng.uniform(0, 0.002))
            os.write(master, answer)
        answered = time.monotonic()
        rest = bytearray(after)
        ended = read_until(master, ERASE, rest, 3.0) if ERASE not in rest else answered
        if ended is None:
            missed += 1
        else:
            lat.append((ended - answered) * 1000.0)
            kinds.setdefault("in two writes" if n % 2 else "in one write", []).append(lat[-1])
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(master)

if not lat:
    sys.exit("no question was answered")
slow = sum(1 for x in lat if x >= 1.0)
lat.sort()
print(f"{len(lat)} starts answered ({missed} without a question or an end): from the answer to "
      f"the question's end median {statistics.median(lat):.3f} ms, 99th "
      f"{lat[int(len(lat) * 0.99) - 1]:.3f} ms, worst {lat[-1]:.3f} ms; {slow} took 1 ms or more "
      f"(goal: none)")
for kind, xs in sorted(kinds.items()):
    print(f"  answered {kind}: {len(xs)}, median {statistics.median(xs):.3f} ms, worst "
          f"{max(xs):.3f} ms, {sum(1 for x in xs if x >= 1.0)} at 1 ms or more")
sys.exit(0 if slow == 0 and missed == 0 else 1)
PY
