#!/usr/bin/env bash
# Two builds of the program measured by bench/cpu.sh in turns, in one run, so that both see
# the same machine: absolute figures drift from run to run, the comparison much less.
#
# usage: bench/cpu-compare.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [ROUNDS]
#   ROUNDS (default 3) of: before polled, after polled; then the same while probing a
#   silent meter. Both builds talk to the meter of AFTER_BUILD_DIR. The environment of
#   cpu.sh applies (GALVORA_CPU_SECONDS and the rest).
# Goal: the after build uses at most half the CPU of the before build while polled (medians).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: bench/cpu-compare.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR [ROUNDS]" >&2
  exit 2
fi
before=$1
after=$2
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
results=$(mktemp)
trap 'rm -f "$results"' EXIT

for mode in polled silent; do
  for round in $(seq "$rounds"); do
    for build in before after; do
      dir=$before
      [ "$build" = after ] && dir=$after
      echo "== $mode, round $round, $build ($dir)"
      out=$(GALVORA_CPU_MODE=$mode GALVORA_SIM_BUILD_DIR=$after "$here/cpu.sh" "$dir" 2>&1) || true
      echo "$out" | grep -v '^result ' | sed 's/^/   /'
      line=$(echo "$out" | grep '^result ' || true)
      if [ -z "$line" ]; then
        echo "cpu-compare.sh: no result from cpu.sh" >&2
        exit 3
      fi
      echo "$build $line" >>"$results"
    done
  done
done

echo
echo "== Summary (median of $rounds rounds each)"
awk '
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
    wake[key] = wake[key] " " field("wakeups")
    ticks[key] = ticks[key] " " field("ticks")
    keys[key] = 1
  }
  END {
    printf "%-14s %12s %14s %12s\n", "", "CPU % core", "wake-ups/s", "ticks/s"
    split("before polled,after polled,before silent,after silent", order, ",")
    for (k = 1; k <= 4; ++k) {
      key = order[k]
      if (!(key in keys)) continue
      printf "%-14s %12.3f %14.1f %12.1f     (each: cpu%s; wake-ups%s; ticks%s)\n", key, median(cpu[key]), median(wake[key]), median(ticks[key]), cpu[key], wake[key], ticks[key]
    }
    b = median(cpu["before polled"]); a = median(cpu["after polled"])
    printf "goal CPU after <= half of before while polled: %.3f <= %.3f   %s\n", a, b / 2, a <= b / 2 ? "met" : "MISSED"
    exit a <= b / 2 ? 0 : 1
  }' "$results"
