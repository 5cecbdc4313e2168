#!/usr/bin/env bash
# CPU use of the program while it polls the simulated meter.
#
# Starts galvora-meter-sim --demo on a pseudo-terminal and galvora --port on it (offscreen),
# lets the program start and link up, then reads both processes' user + system CPU time
# from /proc/<pid>/stat over a window of 30 s and prints it as a percentage of one core.
#
# usage: bench/cpu.sh [BUILD_DIR]      (default $GALVORA_BUILD_DIR, else /work/main/build)
# environment: GALVORA_CPU_SECONDS (30), GALVORA_CPU_SETTLE_SECONDS (3)
set -euo pipefail

build_dir=${1:-${GALVORA_BUILD_DIR:-/work/main/build}}
seconds=${GALVORA_CPU_SECONDS:-30}
settle=${GALVORA_CPU_SETTLE_SECONDS:-3}
goal_percent=2

for program in galvora galvora-meter-sim; do
  if [ ! -x "$build_dir/$program" ]; then
    echo "cpu.sh: $build_dir/$program not found; build it first" >&2
    exit 2
  fi
done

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

now() { date +%s.%N; }

"$build_dir/galvora-meter-sim" --demo --verbose --link "$work/meter" \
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

galvora_started=$(now)
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/galvora" --port "$work/meter" \
  >"$work/galvora.log" 2>&1 &
galvora_pid=$!

sleep "$settle"
if ! kill -0 "$galvora_pid" 2>/dev/null; then
  echo "cpu.sh: galvora exited early:" >&2
  cat "$work/galvora.log" >&2
  exit 3
fi

readings_before=$(grep -c 'reply .*AA F3' "$work/sim.log" || true)
t0=$(now)
g0=$(cpu_ticks "$galvora_pid")
s0=$(cpu_ticks "$sim_pid")
sleep "$seconds"
t1=$(now)
g1=$(cpu_ticks "$galvora_pid")
s1=$(cpu_ticks "$sim_pid")
readings_after=$(grep -c 'reply .*AA F3' "$work/sim.log" || true)

hz=$(getconf CLK_TCK)
awk -v g0="$g0" -v g1="$g1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" -v hz="$hz" \
    -v start="$galvora_started" -v readings=$((readings_after - readings_before)) \
    -v goal="$goal_percent" -v settle="$settle" 'BEGIN {
  wall = t1 - t0
  galvora = 100 * (g1 - g0) / hz / wall
  sim = 100 * (s1 - s0) / hz / wall
  printf "window             %.1f s (after %s s of start-up), clock ticks of %d per second\n", wall, settle, hz
  printf "readings served    %d (one per 0.51 s expected: about %d)\n", readings, wall / 0.51
  printf "galvora            %.2f %% of one core over the window (%d ticks); %.2f %% since its start (%.1f s)\n", galvora, g1 - g0, 100 * g1 / hz / (t1 - start), t1 - start
  printf "galvora-meter-sim  %.2f %% of one core over the window (%d ticks)\n", sim, s1 - s0
  printf "goal galvora <= %d %%   %s\n", goal, galvora <= goal ? "met" : sprintf("MISSED by %.2f points", galvora - goal)
  exit galvora <= goal ? 0 : 1
}'
