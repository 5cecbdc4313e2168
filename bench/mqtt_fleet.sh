#!/usr/bin/env bash
# Many meters, one broker: METERS simulated meters, each with a headless galvora publishing
# its readings to one local Mosquitto for SECONDS, and one subscriber that receives them all.
# Reports the readings received against those the programs say they published (goal: none
# lost), each galvora's CPU and resident memory, the broker's CPU, and the memory of one more
# galvora that polls a meter without --mqtt (goal: at most 4 MB less than the publishers).
#
# usage: bench/mqtt_fleet.sh [BUILD_DIR] [METERS] [SECONDS]   (defaults: build, 50, 300)
set -euo pipefail

build_dir=${1:-${GALVORA_BUILD_DIR:-build}}
meters=${2:-50}
seconds=${3:-300}
mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)
for tool in "$build_dir/galvora" "$build_dir/galvora-meter-sim" "$mosquitto" mosquitto_sub python3; do
  command -v "$tool" >/dev/null || [ -x "$tool" ] || { echo "mqtt_fleet.sh: $tool not found" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
persistence false
max_queued_messages 100000
CONF
"$mosquitto" -c "$work/mosquitto.conf" >"$work/broker.log" 2>&1 &
broker=$!
pids+=("$broker")
sleep 0.5

mosquitto_sub -h 127.0.0.1 -p "$port" -q 1 -t 'galvora/+/reading' -v >"$work/received" 2>/dev/null &
pids+=($!)

cpu_ticks() { local f; read -r -a f <<<"$(sed 's/^.*) //' "/proc/$1/stat")"; echo $((f[11] + f[12])); }
kb() { awk -v k="$2" '$1 == k":" { print $2 }' "/proc/$1/status"; }

start_meter() {
  "$build_dir/galvora-meter-sim" --demo --link "$work/meter$1" >/dev/null 2>&1 &
  pids+=($!)
}
for n in $(seq 0 "$meters"); do start_meter "$n"; done
for n in $(seq 0 "$meters"); do
  for _ in $(seq 100); do [ -e "$work/meter$n" ] && break; sleep 0.05; done
done

publishers=()
for n in $(seq 1 "$meters"); do
  QT_QPA_PLATFORM=offscreen "$build_dir/galvora" --headless --port "$work/meter$n" \
    --mqtt "mqtt://127.0.0.1:$port" --mqtt-id "meter$n" 2>"$work/galvora$n.err" &
  publishers+=($!)
  pids+=($!)
done
# The same program polling a meter without publishing, for its memory.
QT_QPA_PLATFORM=offscreen "$build_dir/galvora" --headless --port "$work/meter0" \
  --log "$work/plain.csv" 2>"$work/plain.err" &
plain=$!
pids+=("$plain")

sleep 5
hz=$(getconf CLK_TCK)
declare -A before
for pid in "${publishers[@]}" "$broker"; do before[$pid]=$(cpu_ticks "$pid"); done
t0=$(date +%s.%N)
sleep "$seconds"
t1=$(date +%s.%N)
cpus=()
for pid in "${publishers[@]}"; do
  cpus+=("$(awk -v a="${before[$pid]}" -v b="$(cpu_ticks "$pid")" -v hz="$hz" -v w="$(echo "$t1 - $t0" | bc)" 'BEGIN { printf "%.3f", 100 * (b - a) / hz / w }')")
done
broker_cpu=$(awk -v a="${before[$broker]}" -v b="$(cpu_ticks "$broker")" -v hz="$hz" -v w="$(echo "$t1 - $t0" | bc)" 'BEGIN { printf "%.3f", 100 * (b - a) / hz / w }')
rss=()
for pid in "${publishers[@]}"; do rss+=("$(kb "$pid" VmRSS)"); done
plain_rss=$(kb "$plain" VmRSS)

for pid in "${publishers[@]}" "$plain"; do kill -TERM "$pid"; done
for pid in "${publishers[@]}" "$plain"; do wait "$pid" 2>/dev/null || true; done
sleep 2

published=0
queued=0
for n in $(seq 1 "$meters"); do
  line=$(grep -o '[0-9]* published, [0-9]* still queued' "$work/galvora$n.err" | tail -1)
  published=$((published + $(awk '{print $1}' <<<"$line")))
  queued=$((queued + $(awk '{print $3}' <<<"$line")))
done
received=$(python3 - "$work/received" <<'PY'
import json, sys
seen = set()
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    topic, _, payload = line.rstrip("\n").partition(" ")
    try:
        seen.add((topic, json.loads(payload)["seq"]))
    except Exception:
        pass
print(len(seen))
PY
)
python3 - "$meters" "$seconds" "$published" "$queued" "$received" "$broker_cpu" "$plain_rss" \
  "${cpus[*]}" "${rss[*]}" <<'PY'
import statistics, sys
meters, seconds, published, queued, received = map(int, sys.argv[1:6])
broker_cpu, plain_rss = float(sys.argv[6]), int(sys.argv[7])
cpus = [float(x) for x in sys.argv[8].split()]
rss = [int(x) for x in sys.argv[9].split()]
print(f"meters             {meters}, measured over {seconds} s")
print(f"readings           published {published}, still queued {queued}, received {received} (unique seq)")
print(f"lost               {published - received}")
print(f"galvora CPU        median {statistics.median(cpus):.3f} %, max {max(cpus):.3f} % of one core")
print(f"galvora RSS        median {statistics.median(rss)/1024:.1f} MB, max {max(rss)/1024:.1f} MB; "
      f"without --mqtt {plain_rss/1024:.1f} MB")
print(f"broker CPU         {broker_cpu:.3f} % of one core")
lost_ok = published - received <= 0
rss_ok = max(rss) - plain_rss <= 4 * 1024
print(f"goal 0 lost                 {'met' if lost_ok else 'MISSED'}")
print(f"goal RSS <= +4 MB           {'met' if rss_ok else 'MISSED'} (+{(max(rss) - plain_rss)/1024:.1f} MB)")
sys.exit(0 if lost_ok and rss_ok else 1)
PY
