#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer and release presets, runs every test in
# both, then runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
# Most end-to-end tests wait on the game's own pauses, not on a core: run a few at once even
# on a small machine.
test_jobs=$((jobs > 4 ? jobs : 4))
total=0
# Every program the run starts carries this mark, so its last step can tell them from others.
export TALVO_TEST_RUN="$$-$(date +%s)"

for preset in debug-asan release; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  ctest --preset "$preset" -j "$test_jobs" | tee "build/$preset/ctest.out"
  ran=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "build/$preset/ctest.out" | tail -n 1)
  total=$((total + ${ran:-0}))
done

echo "=== fuzz targets"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
shopt -s nullglob
for target in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$target")
  corpus="fuzz/corpus/${name%_fuzz}"
  mkdir -p "build/fuzz/corpus-$name"
  seeds=()
  [[ -d $corpus ]] && seeds=("$corpus")
  echo "--- $name"
  "$target" -max_total_time="${FUZZ_SECONDS:-15}" -rss_limit_mb=2048 \
    "build/fuzz/corpus-$name" "${seeds[@]}" 2>&1 | tail -n 2
done
# Every test ends what it started: a door or tool of this run still there is a fault.
sleep 1
left=$(ps -e e -ww -o pid=,comm=,args= | awk -v mark="TALVO_TEST_RUN=$TALVO_TEST_RUN" \
  '($2 == "talvo" || $2 == "talvo-sysop") && index($0, mark) { print $1 }')
if [[ -n $left ]]; then
  echo "processes of this run still running:" >&2
  ps -o pid,ppid,stat,etime,args -p "$(echo $left | tr ' ' ',')" >&2
  exit 1
fi
echo "tests: $total passed, 0 failed"
