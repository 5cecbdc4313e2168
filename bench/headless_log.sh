#!/usr/bin/env bash
# A long headless logging run beside the windowed program, each against a simulated meter
# of its own.
#
# Starts two galvora-meter-sim --demo on pseudo-terminals; galvora --headless --log on the
# first (galvora hands over to galvora-headless in the same process) and the windowed
# galvora (offscreen) on the second. Reports for the headless run its resident memory after
# the first minute and at the end (and the growth between them), its peak resident memory,
# the CPU use of both programs as a percentage of one core over the run, and whether every
# reading the first meter sent is in the log. At the end the meters are stopped first, so
# that no reply is in flight when the programs stop.
#
# usage: bench/headless_log.sh [SECONDS] [BUILD_DIR]   (default 3600 s, $GALVORA_BUILD_DIR or
#                                                       build)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-3600}
build_dir=${2:-${GALVORA_BUILD_DIR:-build}}
first_minute=60
[ "$seconds" -gt "$first_minute" ] || first_minute=$((seconds / 2))

for program in galvora galvora-meter-sim; do
  if [ ! -x "$build_dir/$program" ]; then
    echo "headless_log.sh: $build_dir/$program not found; build it first" >&2
    exit 2
  fi
done

work=$(mktemp -d)
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

status_kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

"$build_dir/galvora-meter-sim" --demo --verbose --link "$work/meter1" \
  >"$work/sim1.out" 2>"$work/sim1.log" &
sim1=$!
pids+=("$sim1")
"$build_dir/galvora-meter-sim" --demo --link "$work/meter2" >"$work/sim2.out" 2>/dev/null &
sim2=$!
pids+=("$sim2")
for link in "$work/meter1" "$work/meter2"; do
  for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
done

env -u DISPLAY -u QT_QPA_PLATFORM "$build_dir/galvora" --headless --port "$work/meter1" \
  --log "$work/log.csv" 2>"$work/headless.err" &
headless=$!
pids+=("$headless")
QT_QPA_PLATFORM=offscreen "$build_dir/galvora" --port "$work/meter2" 2>/dev/null &
windowed=$!
pids+=("$windowed")

start=$(date +%s.%N)
headless_cpu0=$(cpu_ticks "$headless")
windowed_cpu0=$(cpu_ticks "$windowed")
sleep "$first_minute"
rss_first=$(status_kib "$headless" VmRSS)
sleep $((seconds - first_minute))
rss_end=$(status_kib "$headless" VmRSS)
peak=$(status_kib "$headless" VmHWM)
headless_cpu=$(( $(cpu_ticks "$headless") - headless_cpu0 ))
windowed_cpu=$(( $(cpu_ticks "$windowed") - windowed_cpu0 ))
elapsed=$(echo "$(date +%s.%N) - $start" | bc -l)

kill "$sim1" "$sim2"
wait "$sim1" "$sim2" 2>/dev/null || true
sleep 1
kill -TERM "$headless" "$windowed"
headless_exit=0
wait "$headless" || headless_exit=$?
wait "$windowed" 2>/dev/null || true
pids=()

hz=$(getconf CLK_TCK)
sent=$(grep -c 'reply   AA F3' "$work/sim1.log" || true)
# Reading rows only: not the header, nor the start, stop and link rows of the run.
logged=$(grep -c -E ',(ok|overload|out-of-range)'$'\r''?$' "$work/log.csv" || true)
half_rows=$(grep -c -v $'\r$' "$work/log.csv" || true)

printf 'run                       %.0f s\n' "$elapsed"
printf 'headless RSS after %3d s  %d KiB\n' "$first_minute" "$rss_first"
printf 'headless RSS at the end   %d KiB (growth %d KiB, goal < 1024)\n' "$rss_end" \
  $((rss_end - rss_first))
printf 'headless peak RSS         %d KiB (goal <= 16384)\n' "$peak"
printf 'CPU, headless             %.3f %% of a core\n' "$(echo "100 * $headless_cpu / $hz / $elapsed" | bc -l)"
printf 'CPU, windowed (offscreen) %.3f %% of a core\n' "$(echo "100 * $windowed_cpu / $hz / $elapsed" | bc -l)"
printf 'readings sent / logged    %d / %d (missing %d)\n' "$sent" "$logged" $((sent - logged))
printf 'rows without a line end   %d\n' "$half_rows"
printf 'headless exit code        %d (after SIGTERM)\n' "$headless_exit"
