#!/usr/bin/env bash
# Long fuzzing runs of the libFuzzer targets (tests/fuzz), beyond the minute that
# `build.sh test` shares between them.
#
#   bench/fuzz-long.sh [-j JOBS] SECONDS [TARGET...]
#
# Builds the fuzz preset, then runs every target named (default: all of them) for SECONDS
# each, JOBS at a time (default 4), from its seed corpus (tests/fuzz/seeds/<target>) and
# its working corpus (build/fuzz/corpus/<target>, kept between runs). Each run's log and
# any finding go to build/fuzz/long/<target>/. At the end one line per target gives the
# executions, the coverage (edges and features), the corpus size and the outcome. The exit
# status is 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

jobs=4
while getopts "j:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    *) echo "usage: $0 [-j JOBS] SECONDS [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [-j JOBS] SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers

bin=$ROOT/build/fuzz/bin
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$bin"/fuzz_*; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi
for t in "${targets[@]}"; do
  [ -x "$bin/$t" ] || { echo "no fuzz target $t in $bin" >&2; exit 2; }
done

# One target: its log and findings in build/fuzz/long/<target>.
run_one() {
  local t=$1 out=$ROOT/build/fuzz/long/$1
  local corpus=$ROOT/build/fuzz/corpus/$1 seeds=$ROOT/tests/fuzz/seeds/$1
  rm -rf "$out"
  mkdir -p "$out" "$corpus"
  local seed_args=()
  [ -d "$seeds" ] && seed_args=("$seeds")
  local status=0
  "$bin/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=8192 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$out/" "$corpus" "${seed_args[@]}" >"$out/log" 2>&1 || status=$?
  echo "$status" >"$out/status"
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

found=0
printf '%-24s %12s %8s %8s %8s  %s\n' target executions edges features corpus outcome
for t in "${targets[@]}"; do
  out=$ROOT/build/fuzz/long/$t
  status=$(cat "$out/status" 2>/dev/null || echo "?")
  last=$(grep -E '^#[0-9]+' "$out/log" | tail -1 || true)
  execs=$(grep -m1 -E '^stat::number_of_executed_units:' "$out/log" | awk '{print $2}' || true)
  [ -n "$execs" ] || execs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
  edges=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  features=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corpus=$(sed -nE 's/.* corp: ([0-9]+)\/.*/\1/p' <<<"$last")
  outcome="ok"
  if [ "$status" != 0 ]; then
    found=1
    finding=$(ls "$out" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' | head -1 || true)
    outcome="FOUND (exit $status) ${finding:+$out/$finding}"
  fi
  printf '%-24s %12s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${edges:-?}" "${features:-?}" "${corpus:-?}" "$outcome"
done
exit $found
