#!/usr/bin/env bash
# Two programs measured by bench/cpu.sh in turns, in one run, so that both see the same
# machine: absolute figures drift from run to run, the comparison much less. Each side is a
# build's window, or its headless run.
#
# usage: bench/cpu-compare.sh BEFORE AFTER [ROUNDS]
#   BEFORE, AFTER: a build directory (galvora with its window), or headless:BUILD_DIR (its
#   headless run, which always logs to a file).
#   ROUNDS (default 3) of: before polled, after polled; then the same while probing a
#   silent meter. Both sides talk to the meter of AFTER's build. The environment of cpu.sh
#   applies (GALVORA_CPU_SECONDS, GALVORA_CPU_LOG and the rest), and:
#   GALVORA_COMPARE_GOAL   the goal: the after side's CPU while polled is at most this
#                          fraction of the before side's (medians); default 0.5
#   GALVORA_COMPARE_MODES  the modes measured, in order; default "polled silent"
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: bench/cpu-compare.sh [headless:]BEFORE_BUILD_DIR [headless:]AFTER_BUILD_DIR [ROUNDS]" >&2
  exit 2
fi
before=$1
after=$2
rounds=${3:-3}
goal=${GALVORA_COMPARE_GOAL:-0.5}
modes=${GALVORA_COMPARE_MODES:-polled silent}
here=$(cd "$(dirname "$0")" && pwd)
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# The build directory of a side, and its program (window or headless).
side_dir() { echo "${1#headless:}"; }
side_program() { case $1 in headless:*) echo headless ;; *) echo window ;; esac; }

for mode in $modes; do
  for round in $(seq "$rounds"); do
    for side in before after; do
      spec=$before
      [ "$side" = after ] && spec=$after
      dir=$(side_dir "$spec")
      program=$(side_program "$spec")
      echo "== $mode, round $round, $side ($program, $dir)"
      out=$(GALVORA_CPU_MODE=$mode GALVORA_CPU_PROGRAM=$program \
        GALVORA_SIM_BUILD_DIR=$(side_dir "$after") "$here/cpu.sh" "$dir" 2>&1) || true
      echo "$out" | grep -v '^result ' | sed 's/^/   /'
      line=$(echo "$out" | grep '^result ' || true)
      if [ -z "$line" ]; then
        echo "cpu-compare.sh: no result from cpu.sh" >&2
        exit 3
      fi
      echo "$side $line" >>"$results"
    done
  done
done

echo
echo "== Summary (median of $rounds rounds each): before = $before, after = $after"
awk -v goal="$goal" '
  function field(name,   i, kv) {
    for (i = 3; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
    return ""
  }
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    key = $1 " " field("mode")
    cpu[key] = cpu[key] " " field("cpu")
    sched[key] = sched[key] " " field("cpu_sched")
    # Builds whose cpu.sh predates the scheduler count, or kernels without one.
    if (field("cpu_sched") == "" || field("cpu_sched") + 0 < 0) nosched = 1
    wake[key] = wake[key] " " field("wakeups")
    ticks[key] = ticks[key] " " field("slots")
    keys[key] = 1
  }
  END {
    printf "%-14s %12s %12s %14s %12s\n", "", "CPU % core", "by sched.", "wake-ups/s", "slots/s"
    split("before polled,after polled,before silent,after silent", order, ",")
    for (k = 1; k <= 4; ++k) {
      key = order[k]
      if (!(key in keys)) continue
      printf "%-14s %12.3f %12.3f %14.1f %12.1f     (each: cpu%s; by sched.%s; wake-ups%s; slots%s)\n", key, median(cpu[key]), median(sched[key]), median(wake[key]), median(ticks[key]), cpu[key], sched[key], wake[key], ticks[key]
    }
    if (!("before polled" in keys) || !("after polled" in keys)) exit 0
    # The count of the scheduler where every run has it: clock ticks are coarse at these loads.
    basis = nosched ? "clock ticks" : "scheduler"
    b = median(nosched ? cpu["before polled"] : sched["before polled"])
    a = median(nosched ? cpu["after polled"] : sched["after polled"])
    printf "after / before while polled: %.3f (CPU by the %s)\n", (b > 0 ? a / b : 0), basis
    printf "goal CPU after <= %g x before while polled: %.3f <= %.3f   %s\n", goal, a, b * goal, a <= b * goal ? "met" : "MISSED"
    exit a <= b * goal ? 0 : 1
  }' "$results"
