#!/usr/bin/env bash
# Memory of the window against the built-in simulated meter over a long session: starts
# galvora --demo (offscreen) and samples its resident set size every SAMPLE seconds for
# MINUTES minutes. After the first minute (start-up, fonts, the chart's first drawing) it
# must stay flat: a program that keeps anything per reading grows by tens of kB a minute.
#
# usage: bench/demo_memory.sh [BUILD_DIR] [MINUTES] [SAMPLE]
#        (defaults: $GALVORA_BUILD_DIR or build, 30 minutes, every 60 s)
# Goal: RSS at the end at most 256 kB above RSS after the first minute.
set -euo pipefail

build_dir=${1:-${GALVORA_BUILD_DIR:-build}}
minutes=${2:-30}
sample=${3:-60}
if [ ! -x "$build_dir/galvora" ]; then
  echo "demo_memory.sh: $build_dir/galvora not found; build it first" >&2
  exit 2
fi

QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/galvora" --demo >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }

start=$(date +%s)
baseline=
echo "minute  rss_kB"
while :; do
  sleep "$sample"
  kill -0 "$pid" 2>/dev/null || { echo "demo_memory.sh: galvora exited" >&2; exit 3; }
  elapsed=$(($(date +%s) - start))
  now=$(rss)
  printf '%6.1f  %s\n' "$(awk -v s="$elapsed" 'BEGIN { print s / 60 }')" "$now"
  [ -z "$baseline" ] && [ "$elapsed" -ge 60 ] && baseline=$now
  [ "$elapsed" -ge $((minutes * 60)) ] && break
done
growth=$((now - baseline))
echo "after the first minute: ${baseline} kB; at the end: ${now} kB; growth ${growth} kB"
if [ "$growth" -le 256 ]; then
  echo "goal growth <= 256 kB   met"
else
  echo "goal growth <= 256 kB   MISSED by $((growth - 256)) kB"
  exit 1
fi
