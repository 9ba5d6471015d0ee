#!/usr/bin/env bash
# The test command. Installs what is missing, builds the release, sanitizer (debug-asan) and
# fuzz presets, runs every test in the release and sanitizer builds and each fuzz target for a
# set time, and closes with a report. Each step writes its output to build/logs/STEP.log; a step
# that fails has its log shown.
#
# Steps overlap where one mostly waits: the release tests run beside the sanitizer build, and
# the sanitizer tests beside the fuzz build and then the fuzz targets, side by side, as many at
# once as there are cores. Builds and fuzz targets run at a lower priority than the tests, so
# the tests' sessions keep their pace on a small machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Every tool the tests use is installed by now: a test that finds one missing fails, naming it.
export TALVO_REQUIRE_TOOLS=1
cores=$(nproc)
# A session's test spends much of its time waiting for the program it runs: more tests than
# cores keep a small machine busy.
test_jobs=$((cores > 4 ? cores : 4))
fuzz_seconds=${FUZZ_SECONDS:-15}
# Every program the run starts carries this mark, so its last step can tell them from others.
export TALVO_TEST_RUN="$$-$(date +%s)"
logs=build/logs
state=$logs/.steps  # each step's status and time
rm -rf "$logs"
mkdir -p "$state"
began=$EPOCHREALTIME
failed=()

# Microseconds since the epoch, from bash's own clock.
now() { echo "${EPOCHREALTIME/./}"; }
# "m:ss" for a span of microseconds.
span() { local s=$(($1 / 1000000)); printf '%d:%02d' $((s / 60)) $((s % 60)); }

# Runs a step, its output in its log, its status and time kept in $state. With & after it, the
# step runs beside what follows until waited for.
step() {
  local name=$1
  shift
  local from
  from=$(now)
  set +e
  "$@" >"$logs/$name.log" 2>&1
  local status=$?
  set -e
  echo $(($(now) - from)) >"$state/$name.time"
  echo "$status" >"$state/$name.status"
  return 0
}
# Whether a step ran and went well.
passed() { [[ $(cat "$state/$1.status" 2>/dev/null) == 0 ]]; }
# The same, showing the log of a step that did not (once) and noting it among the failures.
ok() {
  passed "$1" && return 0
  if [[ ! -e $state/$1.shown ]]; then
    touch "$state/$1.shown"
    failed+=("$1")
    echo "--- $1 failed; its log, $logs/$1.log, without the tests that passed:"
    grep -v -E '^ +Start +[0-9]+: |Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$logs/$1.log" || true
  fi
  return 1
}
took() { span "$(cat "$state/$1.time" 2>/dev/null || echo 0)"; }

# How many tests a ctest step ran, from its closing lines: "N", or "N (K skipped)".
counted() {
  local log=$logs/$1.log total skipped
  [[ -e $log ]] || { echo 0; return; }
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '(Skipped)$' "$log" || true)
  if ((skipped > 0)); then echo "${total:-0} ($skipped skipped)"; else echo "${total:-0}"; fi
}

echo "=== configure"
for preset in release debug-asan fuzz; do
  step "configure-$preset" cmake --preset "$preset" &
done
wait
for preset in release debug-asan fuzz; do ok "configure-$preset" || exit 1; done

echo "=== release build"
step release-build cmake --build --preset release -j "$cores"
ok release-build || exit 1

echo "=== release tests, beside the sanitizer build"
step release-tests ctest --preset release -j "$test_jobs" &
tests_job=$!
step sanitizer-build nice -n 10 cmake --build --preset debug-asan -j "$cores"
wait "$tests_job"
if ok release-tests; then echo "release tests: $(counted release-tests) passed"; fi

# One fuzz target for its set time: its new inputs kept in build/fuzz/corpus-NAME beside the
# seeds in fuzz/corpus/NAME, what it finds in build/fuzz/findings-NAME.
fuzz() {
  local target=$1 name
  name=$(basename "$target")
  local corpus=build/fuzz/corpus-$name findings=build/fuzz/findings-$name seeds=()
  [[ -d fuzz/corpus/${name%_fuzz} ]] && seeds=("fuzz/corpus/${name%_fuzz}")
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  step "fuzz-$name" nice -n 10 "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}"
}
# The fuzz build, then every target, as many at once as there are cores.
fuzz_all() {
  step fuzz-build nice -n 10 cmake --build --preset fuzz -j "$cores"
  passed fuzz-build || return 0
  local from pids=() ended left p
  from=$(now)
  local target
  while read -r target; do
    while ((${#pids[@]} >= cores)); do
      wait -n -p ended "${pids[@]}" || true
      left=()
      for p in "${pids[@]}"; do [[ $p == "$ended" ]] || left+=("$p"); done
      pids=("${left[@]}")
    done
    fuzz "$target" </dev/null &
    pids+=($!)
  done <build/fuzz/fuzz/targets.txt
  wait
  echo $(($(now) - from)) >"$state/fuzz-targets.time"
}

sanitizer=no
if ok sanitizer-build; then
  sanitizer=yes
  echo "=== sanitizer tests, beside the fuzz build and the fuzz targets (${fuzz_seconds} s each)"
  step sanitizer-tests ctest --preset debug-asan -j "$test_jobs" &
  tests_job=$!
else
  echo "=== fuzz build and fuzz targets (${fuzz_seconds} s each)"
fi
fuzz_all &
fuzz_job=$!
if [[ $sanitizer == yes ]]; then
  wait "$tests_job"
  if ok sanitizer-tests; then echo "sanitizer tests: $(counted sanitizer-tests) passed"; fi
fi
wait "$fuzz_job"
targets=()
if ok fuzz-build; then mapfile -t targets <build/fuzz/fuzz/targets.txt; fi

# Every test ends what it started: a door or tool of this run still there is a fault.
sleep 1
left=$(ps -e e -ww -o pid=,comm=,args= | awk -v mark="TALVO_TEST_RUN=$TALVO_TEST_RUN" \
  '($2 == "talvo" || $2 == "talvo-sysop") && index($0, mark) { print $1 }')
if [[ -n $left ]]; then
  echo "processes of this run still running:" >&2
  ps -o pid,ppid,stat,etime,args -p "$(echo $left | tr ' ' ',')" >&2
  failed+=("processes left running")
fi
# libfaketime's shared memory outlives a program the tests killed: what no live process owns goes.
for f in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
  [[ -e $f && ! -e /proc/${f##*_} ]] && rm -f "$f"
done

echo
echo "=== report"
release=$(counted release-tests)
sanitized=$(counted sanitizer-tests)
if passed release-tests && passed sanitizer-tests; then
  if [[ $release == "$sanitized" ]]; then
    echo "tests: $release tests, each in the release and sanitizer (debug-asan) builds: all passed"
  else
    echo "tests: all passed: $release in the release build, $sanitized in the sanitizer build"
  fi
else
  echo "tests: $release run in the release build, $sanitized in the sanitizer build: not all passed"
fi
found_logs=()
if ((${#targets[@]})); then
  echo "fuzz targets (the sanitizer's checks on, new inputs kept for the next run):"
  printf '  %-22s %8s %12s  %s\n' target seconds runs findings
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    log=$logs/fuzz-$name.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    found=$(find "build/fuzz/findings-$name" -type f \
      \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    status=$(cat "$state/fuzz-$name.status" 2>/dev/null || echo 1)
    if ((found > 0 || status != 0)); then
      what="$found, in build/fuzz/findings-$name (status $status; log $log)"
      failed+=("$name")
      found_logs+=("$log")
    else
      what=none
    fi
    printf '  %-22s %8s %12s  %s\n' "$name" "${secs:-?}" "${runs:-?}" "$what"
  done
  for log in "${found_logs[@]}"; do
    echo "--- the end of $log:"
    tail -n 40 "$log"
  done
fi
steps="configure $(took configure-release), release build $(took release-build)"
steps+=", release tests $(took release-tests) beside the sanitizer build $(took sanitizer-build)"
steps+=", sanitizer tests $(took sanitizer-tests) beside the fuzz build $(took fuzz-build)"
steps+=" and then the fuzz targets $(took fuzz-targets)"
echo "steps: $steps"
total=$(span $(($(now) - ${began/./})))
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}; $total in all on $cores cores"
  exit 1
fi
echo "all passed, $total in all on $cores cores"
