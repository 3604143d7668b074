#!/bin/sh
# Runs every benchmark against the release build in BUILD (default
# build-bench) and prints one table. Figures are medians of several runs;
# each comparison is measured side by side in the same run.
#
#   BENCH_IDLE_SECONDS  seconds at the menu with no key (30; at most 85, the
#                       door warns an idle caller at 90)
#   BENCH_RUNS          runs per figure (5)
#   BENCH_KEYS          keys per echo run (10000)
#   BENCH_NODES         door runs at once (250)
set -eu

BUILD=${1:-build-bench}
IDLE=${BENCH_IDLE_SECONDS:-30}
RUNS=${BENCH_RUNS:-5}
KEYS=${BENCH_KEYS:-10000}
NODES=${BENCH_NODES:-250}
if [ "$IDLE" -gt 85 ]; then IDLE=85; fi

DOOR_BENCH="$BUILD/bench/door_bench"
EMULATOR_BENCH="$BUILD/bench/emulator_bench"
for tool in "$DOOR_BENCH" "$EMULATOR_BENCH"; do
  [ -x "$tool" ] || { echo "bench: $tool is not built (make bench builds it)" >&2; exit 1; }
done

rows="$BUILD/bench-rows.tsv"
: > "$rows"
failed=0

machine() {
  model=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
  echo "machine: ${model:-unknown processor}, $(nproc) processors, Linux $(uname -r)"
}

emulator() {
  echo "== emulator throughput over the art corpus, beside libvterm"
  csv="$BUILD/emulator-bench.csv"
  if ! "$EMULATOR_BENCH" --benchmark_repetitions="$RUNS" --benchmark_enable_random_interleaving=true \
      --benchmark_report_aggregates_only=true --benchmark_format=csv >"$csv" 2>"$BUILD/emulator-bench.log"; then
    echo "bench: emulator_bench failed, see $BUILD/emulator-bench.log" >&2
    failed=1
    return
  fi
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    {
      name = $1; gsub(/"/, "", name)
      if (col["error_occurred"] && $col["error_occurred"] == "true") { err = $col["error_message"]; gsub(/"/, "", err); next }
      if (name ~ /_median$/) { sub(/_median$/, "", name); rate[name] = $col["bytes_per_second"] / 1e6 }
    }
    END {
      goal = "≥ 5× libvterm"
      fig = "emulator throughput (art corpus, one process)"
      if (!("BM_EmulatorArtCorpus" in rate) || !("BM_LibvtermArtCorpus" in rate)) {
        printf "ROW\t%s\tnot measured: %s\t-\t%s\tskipped\n", fig, (err != "" ? err : "no results"), goal
        exit
      }
      ours = rate["BM_EmulatorArtCorpus"]; theirs = rate["BM_LibvtermArtCorpus"]
      printf "ROW\t%s\t%.0f MB/s, %.1f× libvterm (in 12-byte pieces: %.0f MB/s)\tlibvterm, 80×25: %.1f MB/s (in 12-byte pieces: %.1f MB/s)\t%s\t%s\n",
        fig, ours, ours / theirs, rate["BM_EmulatorArtCorpusIn12BytePieces"], theirs,
        rate["BM_LibvtermArtCorpusIn12BytePieces"], goal, (ours >= 5 * theirs ? "met" : "MISSED")
    }' "$csv" | tee -a "$rows" | sed 's/^ROW\t/  /'
}

door() {
  echo "== door_bench $*"
  if ! "$DOOR_BENCH" "$@" >"$BUILD/door-bench.out"; then
    echo "bench: door_bench $* failed" >&2
    failed=1
  fi
  grep '^ROW' "$BUILD/door-bench.out" >>"$rows" || true
}

machine
emulator
door echo "$KEYS" "$RUNS"
door display "$RUNS"
door display-console "$RUNS" 32
door startup "$((RUNS * 2))"
door nodes "$NODES"
door idle "$IDLE" "$RUNS"

echo
machine
echo
echo "| figure | measured | baseline | goal | |"
echo "| --- | --- | --- | --- | --- |"
awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }' "$rows"
exit "$failed"
