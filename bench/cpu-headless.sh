#!/usr/bin/env bash
# The CPU of a headless run against the window's, while polled, in turns in one run: both
# log every reading to a file. A sibling of bench/cpu-compare.sh, which does the work.
#
# usage: bench/cpu-headless.sh [BUILD_DIR] [ROUNDS] [WINDOW_BUILD_DIR]
#   BUILD_DIR         the build whose headless run is measured (default $GALVORA_BUILD_DIR,
#                     else build)
#   ROUNDS            rounds of window, headless (default 3)
#   WINDOW_BUILD_DIR  the build whose window it is held against (default BUILD_DIR); an older
#                     build compares against the window as it was
# The environment of cpu.sh applies; GALVORA_COMPARE_MODES="polled silent" adds the probing.
# Goal: the headless run uses at most 60 % of the window's CPU while polled (medians).
set -euo pipefail

build_dir=${1:-${GALVORA_BUILD_DIR:-build}}
rounds=${2:-3}
window_dir=${3:-$build_dir}
here=$(cd "$(dirname "$0")" && pwd)

GALVORA_CPU_LOG=1 GALVORA_COMPARE_GOAL=0.6 GALVORA_COMPARE_MODES=${GALVORA_COMPARE_MODES:-polled} \
  exec "$here/cpu-compare.sh" "$window_dir" "headless:$build_dir" "$rounds"
