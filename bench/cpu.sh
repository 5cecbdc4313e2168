#!/usr/bin/env bash
# CPU use, wake-ups and slots run by the program while it polls the simulated meter, or
# while it probes a meter that never answers.
#
# Starts galvora-meter-sim on a pseudo-terminal, writing each reply whole (--no-pacing), and
# galvora --port on it (the window, offscreen; or a headless run, which galvora hands over
# to galvora-headless in the same process); lets the program start (and link up); then,
# over a window of 30 s, reads from /proc:
#   - user + system CPU time of both processes (/proc/<pid>/stat), as % of one core; for
#     the program also the scheduler's count in nanoseconds of each of its threads
#     (/proc/<pid>/task/*/schedstat), which at well under 1 % of a core is far finer than
#     the 100 clock ticks a second of the first;
#   - the program's wake-ups: voluntary + nonvoluntary context switches of its main thread,
#     which runs everything (/proc/<pid>/status), per second. Its other threads are Qt's
#     idle pool; they come and go, and their switches are too few to count.
# Afterwards, in a separate window so that it cannot disturb the figures above, it counts
# the slots the link runs: gdb attaches, counts the calls of MeterLink::runSlot() (in older
# builds the tick: MeterLink::runTick(), or Form1::MainTimer1_Timer() from before the link
# was a class of its own), with a breakpoint it never stops at, and detaches.
#
# usage: bench/cpu.sh [BUILD_DIR]      (default $GALVORA_BUILD_DIR, else /work/main/build)
# environment:
#   GALVORA_CPU_MODE           polled (default): the meter answers and is polled;
#                              silent: the meter never answers, the program keeps probing
#   GALVORA_CPU_PROGRAM        window (default): galvora with its window;
#                              headless: galvora --headless, always logging (--log)
#   GALVORA_CPU_SECONDS        the measuring window (30)
#   GALVORA_CPU_SETTLE_SECONDS start-up before the window (3)
#   GALVORA_TICK_SECONDS       the slot-counting window (10; 0 skips it)
#   GALVORA_SIM_BUILD_DIR      where galvora-meter-sim is (default BUILD_DIR), so that two
#                              builds of the program can be measured against one meter
#   GALVORA_CPU_LOG            set to 1: the program also logs every reading to a CSV file
#                              in a temporary folder (--log), syncs included; a headless run
#                              always does
# The last line of output is a summary for scripts (bench/cpu-compare.sh):
#   result mode=... program=... cpu=... cpu_sched=... sim_cpu=... wakeups=... slots=... ...
set -euo pipefail

build_dir=${1:-${GALVORA_BUILD_DIR:-/work/main/build}}
sim_dir=${GALVORA_SIM_BUILD_DIR:-$build_dir}
mode=${GALVORA_CPU_MODE:-polled}
program=${GALVORA_CPU_PROGRAM:-window}
seconds=${GALVORA_CPU_SECONDS:-30}
settle=${GALVORA_CPU_SETTLE_SECONDS:-3}
tick_seconds=${GALVORA_TICK_SECONDS:-10}

case $mode in
  polled) sim_options=(--demo --no-pacing) ;;
  silent) sim_options=(--silent) ;;
  *)
    echo "cpu.sh: GALVORA_CPU_MODE is polled or silent" >&2
    exit 2
    ;;
esac
case $program in
  window) program_options=() ;;
  headless) program_options=(--headless) ;;
  *)
    echo "cpu.sh: GALVORA_CPU_PROGRAM is window or headless" >&2
    exit 2
    ;;
esac
if [ ! -x "$build_dir/galvora" ] || [ ! -x "$sim_dir/galvora-meter-sim" ]; then
  echo "cpu.sh: $build_dir/galvora or $sim_dir/galvora-meter-sim not found; build them first" >&2
  exit 2
fi
if [ "$tick_seconds" != 0 ] && ! command -v gdb >/dev/null; then
  echo "cpu.sh: gdb is needed to count slots (or set GALVORA_TICK_SECONDS=0)" >&2
  exit 2
fi

work=$(mktemp -d)
sim_pid=
galvora_pid=
cleanup() {
  local status=$?
  for pid in "$galvora_pid" "$sim_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# CPU time of a process in clock ticks: utime + stime (fields 14 and 15; the command name in
# field 2 may hold spaces, so count from the closing parenthesis).
cpu_ticks() {
  local stat fields
  stat=$(<"/proc/$1/stat")
  read -r -a fields <<<"${stat##*) }"
  echo $((fields[11] + fields[12]))
}

# CPU time of each thread of a process in nanoseconds, as the scheduler counts it
# (/proc/<pid>/task/<tid>/schedstat, first field), one "tid ns" line each: far finer than
# the clock ticks above. Nothing where the kernel keeps no schedstat.
thread_ns() {
  local task
  for task in /proc/"$1"/task/*; do
    echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || true)"
  done
}

# Context switches of the main thread: voluntary (it slept and was woken) plus
# nonvoluntary (another process took the core), or the voluntary ones alone.
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n + 0 }' "/proc/$1/status"; }
voluntary() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }

now() { date +%s.%N; }

"$sim_dir/galvora-meter-sim" "${sim_options[@]}" --verbose --link "$work/meter" \
  >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$work/meter" ] && break
  sleep 0.05
done
if [ ! -e "$work/meter" ]; then
  echo "cpu.sh: the simulated meter did not start" >&2
  exit 3
fi

log_options=()
if [ "${GALVORA_CPU_LOG:-0}" = 1 ] || [ "$program" = headless ]; then
  log_options=(--log "$work/readings.csv")
fi
galvora_started=$(now)
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/galvora" "${program_options[@]}" \
  --port "$work/meter" "${log_options[@]}" >"$work/galvora.log" 2>&1 &
galvora_pid=$!

sleep "$settle"
if ! kill -0 "$galvora_pid" 2>/dev/null; then
  echo "cpu.sh: galvora exited early:" >&2
  cat "$work/galvora.log" >&2
  exit 3
fi

readings_before=$(grep -c 'reply .*AA F3' "$work/sim.log" || true)
requests_before=$(grep -c 'request' "$work/sim.log" || true)
t0=$(now)
g0=$(cpu_ticks "$galvora_pid")
thread_ns "$galvora_pid" >"$work/threads0"
s0=$(cpu_ticks "$sim_pid")
w0=$(switches "$galvora_pid")
v0=$(voluntary "$galvora_pid")
sleep "$seconds"
t1=$(now)
g1=$(cpu_ticks "$galvora_pid")
thread_ns "$galvora_pid" >"$work/threads1"
s1=$(cpu_ticks "$sim_pid")
w1=$(switches "$galvora_pid")
v1=$(voluntary "$galvora_pid")
readings_after=$(grep -c 'reply .*AA F3' "$work/sim.log" || true)
requests_after=$(grep -c 'request' "$work/sim.log" || true)

# Slots run: a breakpoint on the link's slot that never stops the program (gdb steps over
# it and counts), over its own window. The process is galvora-headless by now in a headless
# run.
ticks_per_second=-1
if [ "$tick_seconds" != 0 ]; then
  symbols=$(nm -C "/proc/$galvora_pid/exe" 2>/dev/null || true)
  case $symbols in
    *" MeterLink::runSlot("*) tick_function=MeterLink::runSlot ;;
    *" MeterLink::runTick()"*) tick_function=MeterLink::runTick ;;
    *) tick_function=Form1::MainTimer1_Timer ;;
  esac
  cat >"$work/count.gdb" <<EOF
set pagination off
set confirm off
break $tick_function
ignore 1 1000000000
shell date +%s.%N > $work/tick0
EOF
  timeout -s INT "$tick_seconds" gdb -q -batch -p "$galvora_pid" -x "$work/count.gdb" \
    -ex continue -ex "shell date +%s.%N > $work/tick1" -ex 'info breakpoints' -ex detach \
    >"$work/gdb.log" 2>&1 || true
  hits=$(sed -n 's/.*breakpoint already hit \([0-9]*\) time.*/\1/p' "$work/gdb.log")
  if [ -n "$hits" ] && [ -s "$work/tick0" ] && [ -s "$work/tick1" ]; then
    ticks_per_second=$(awk -v n="$hits" -v a="$(<"$work/tick0")" -v b="$(<"$work/tick1")" \
      'BEGIN { printf "%.1f", n / (b - a) }')
  elif ! grep -q 'breakpoint already hit' "$work/gdb.log" && grep -q '^Num' "$work/gdb.log"; then
    ticks_per_second=0
  else
    echo "cpu.sh: could not count slots with gdb:" >&2
    tail -5 "$work/gdb.log" >&2
  fi
fi

# The scheduler's count over the window: what each thread alive at its end ran since its
# start (a thread born within it, all it ran); a thread that ended within it is lost, and
# Qt's pooled threads run next to nothing. -1 without schedstat.
sched_ns=$(awk 'NR == FNR { if (NF == 2) before[$1] = $2; next }
  NF == 2 { n += $2 - ($1 in before ? before[$1] : 0); seen = 1 }
  END { print seen ? n : -1 }' "$work/threads0" "$work/threads1")

hz=$(getconf CLK_TCK)
awk -v g0="$g0" -v g1="$g1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
    -v w0="$w0" -v w1="$w1" -v v0="$v0" -v v1="$v1" -v ticks="$ticks_per_second" \
    -v start="$galvora_started" -v readings=$((readings_after - readings_before)) \
    -v requests=$((requests_after - requests_before)) -v mode="$mode" -v settle="$settle" \
    -v tick_seconds="$tick_seconds" -v program="$program" -v sched_ns="$sched_ns" 'BEGIN {
  wall = t1 - t0
  galvora = 100 * (g1 - g0) / hz / wall
  sched = sched_ns < 0 ? -1 : 100 * sched_ns / 1e9 / wall
  sim = 100 * (s1 - s0) / hz / wall
  wakeups = (w1 - w0) / wall
  voluntary = (v1 - v0) / wall
  printf "mode               %s, %s\n", mode, program
  printf "window             %.1f s (after %s s of start-up), clock ticks of %d per second\n", wall, settle, hz
  if (mode == "polled")
    printf "readings served    %d (one per 0.51 s expected: about %d)\n", readings, wall / 0.51
  else
    printf "requests received  %d (probes; the meter answers none)\n", requests
  printf "galvora            %.2f %% of one core over the window (%d ticks); %.2f %% since its start (%.1f s)\n", galvora, g1 - g0, 100 * g1 / hz / (t1 - start), t1 - start
  if (sched >= 0)
    printf "                   %.3f %% of one core over the window by the scheduler (%.1f ms)\n", sched, sched_ns / 1e6
  printf "galvora-meter-sim  %.2f %% of one core over the window (%d ticks)\n", sim, s1 - s0
  printf "wake-ups           %.1f per second (voluntary %.1f, preempted %.1f)\n", wakeups, voluntary, wakeups - voluntary
  if (ticks >= 0)
    printf "slots run          %.1f per second (counted over %s s after the window)\n", ticks, tick_seconds
  met = 1
  if (mode == "polled") {
    printf "goal galvora <= 2 %%   %s\n", galvora <= 2 ? "met" : sprintf("MISSED by %.2f points", galvora - 2)
    if (galvora > 2) met = 0
    if (ticks >= 0) {
      printf "goal slots <= 12/s    %s\n", ticks <= 12 ? "met" : sprintf("MISSED by %.1f/s", ticks - 12)
      if (ticks > 12) met = 0
    }
    printf "goal wake-ups <= 40/s %s\n", wakeups <= 40 ? "met" : sprintf("MISSED by %.1f/s", wakeups - 40)
    if (wakeups > 40) met = 0
  } else {
    printf "goal wake-ups <= 15/s %s\n", wakeups <= 15 ? "met" : sprintf("MISSED by %.1f/s", wakeups - 15)
    if (wakeups > 15) met = 0
  }
  printf "result mode=%s program=%s cpu=%.3f cpu_sched=%.3f sim_cpu=%.3f wakeups=%.1f voluntary=%.1f slots=%s readings=%d requests=%d\n", mode, program, galvora, sched, sim, wakeups, voluntary, ticks, readings, requests
  exit met ? 0 : 1
}'
