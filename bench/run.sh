#!/bin/sh
# Runs every benchmark against the release build in BUILD (default
# build-bench) and prints one table. Each figure is the median of its runs
# with the lowest and highest beside it, and stands beside its limit
# measured in the same run.
#
#   BENCH_RUNS          runs per figure (5, at least 5)
#   BENCH_IDLE_SECONDS  seconds at the menu with no key (85; at most 85, the
#                       door warns an idle caller at 90)
#   BENCH_CHAT_SECONDS  seconds in a quiet sysop chat (60)
#   BENCH_MONITOR_SECONDS seconds wishlizt-monitor watches an idle door (60;
#                       at most 80)
#   BENCH_KEYS          keys per echo run (10000)
#   BENCH_DISPLAY_MIB   the display file's size (16)
#   BENCH_NODES         door runs at once in one folder, each count a figure
#                       ("250 1000")
#   BENCH_RUSH          door runs pressing Enter together, each count a figure
#                       ("25 200 1000")
#   BENCH_BEFORE        the commit of the door before these changes, built
#                       from this checkout for the figures beside it
#                       (c723934; "none" for no such figures)
#   BENCH_BEFORE_DOOR   a door binary to use as that, instead of building it
#   BENCH_DOOR          another build of the door to measure
set -eu

BUILD=${1:-build-bench}
SRC=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${BENCH_RUNS:-5}
IDLE=${BENCH_IDLE_SECONDS:-85}
CHAT=${BENCH_CHAT_SECONDS:-60}
MONITOR=${BENCH_MONITOR_SECONDS:-60}
KEYS=${BENCH_KEYS:-10000}
MIB=${BENCH_DISPLAY_MIB:-16}
NODES=${BENCH_NODES:-"250 1000"}
RUSH=${BENCH_RUSH:-"25 200 1000"}
BEFORE=${BENCH_BEFORE:-c723934}
if [ "$RUNS" -lt 5 ]; then RUNS=5; fi
if [ "$IDLE" -gt 85 ]; then IDLE=85; fi
if [ "$MONITOR" -gt 80 ]; then MONITOR=80; fi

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
  echo "machine: ${model:-unknown processor}, $(nproc) processors, Linux $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
}

# The door as it was before these changes, from this checkout's history.
beforeDoor() {
  if [ -n "${BENCH_BEFORE_DOOR:-}" ] || [ "$BEFORE" = none ]; then return; fi
  if ! git -C "$SRC" cat-file -e "$BEFORE^{commit}" 2>/dev/null; then
    echo "bench: commit $BEFORE is not in this checkout: the figures beside the door before are left out" >&2
    return
  fi
  echo "== the door before these changes ($BEFORE), built in $BUILD/before"
  rm -rf "$BUILD/before-src"
  mkdir -p "$BUILD/before-src"
  git -C "$SRC" archive "$BEFORE" | tar -x -C "$BUILD/before-src"
  if cmake -S "$BUILD/before-src" -B "$BUILD/before" -DCMAKE_BUILD_TYPE=Release -DWISHLIZT_TESTS=OFF \
      >"$BUILD/before.log" 2>&1 && cmake --build "$BUILD/before" -j "$(nproc)" --target wishlizt >>"$BUILD/before.log" 2>&1; then
    BENCH_BEFORE_DOOR="$(cd "$BUILD/before" && pwd)/wishlizt"
    export BENCH_BEFORE_DOOR
  else
    echo "bench: the door before did not build, see $BUILD/before.log" >&2
  fi
}

emulator() {
  echo "== emulator throughput over the art corpus, beside libvterm"
  csv="$BUILD/emulator-bench.csv"
  if ! "$EMULATOR_BENCH" --benchmark_repetitions="$RUNS" --benchmark_enable_random_interleaving=true \
      --benchmark_format=csv >"$csv" 2>"$BUILD/emulator-bench.log"; then
    echo "bench: emulator_bench failed, see $BUILD/emulator-bench.log" >&2
    failed=1
    return
  fi
  awk -F, '
    function spread(name,   n, i, j, t, lo, hi, med) {
      n = count[name]
      for (i = 1; i <= n; i++) v[i] = rate[name, i]
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      med = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      median[name] = med
      return sprintf("%.1f (%.1f to %.1f)", med, v[1], v[n])
    }
    NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    {
      name = $1; gsub(/"/, "", name)
      if (col["error_occurred"] && $col["error_occurred"] == "true") { err = $col["error_message"]; gsub(/"/, "", err); next }
      if (name ~ /_(mean|median|stddev|cv)$/) next
      count[name]++
      rate[name, count[name]] = $col["bytes_per_second"] / 1e6
    }
    END {
      goal = "≥ 5× libvterm"
      fig = "emulator throughput (art corpus, one process)"
      if (!("BM_EmulatorArtCorpus" in count) || !("BM_LibvtermArtCorpus" in count)) {
        printf "ROW\t%s\tnot measured: %s\t-\t%s\tskipped\n", fig, (err != "" ? err : "no results"), goal
        exit
      }
      ours = spread("BM_EmulatorArtCorpus"); theirs = spread("BM_LibvtermArtCorpus")
      ours12 = spread("BM_EmulatorArtCorpusIn12BytePieces"); theirs12 = spread("BM_LibvtermArtCorpusIn12BytePieces")
      ratio = median["BM_EmulatorArtCorpus"] / median["BM_LibvtermArtCorpus"]
      printf "ROW\t%s\t%s MB/s, %.1f× libvterm (in 12-byte pieces: %s MB/s)\tlibvterm, 80×25, the same bytes: %s MB/s (in 12-byte pieces: %s MB/s)\t%s\t%s\n",
        fig, ours, ratio, ours12, theirs, theirs12, goal, (ratio >= 5 ? "met" : "MISSED")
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
beforeDoor
emulator
door echo "$KEYS" "$RUNS"
door display "$RUNS" "$MIB"
door display-paths "$RUNS" "$MIB"
door display-console "$RUNS" 32
door stop-key "$RUNS"
door startup "$((RUNS * 2))"
# shellcheck disable=SC2086 # the counts are words
door nodes $NODES
# shellcheck disable=SC2086 # the counts are words
door rush $RUSH --runs="$RUNS"
door idle "$IDLE" "$RUNS"
door monitor "$MONITOR" "$RUNS"
door chat "$CHAT" "$RUNS"
door pause "$RUNS"

echo
machine
[ -n "${BENCH_BEFORE_DOOR:-}" ] && echo "the door before these changes: $BENCH_BEFORE_DOOR"
echo
echo "| figure | measured | baseline | goal | |"
echo "| --- | --- | --- | --- | --- |"
awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $2, $3, $4, $5, $6 }' "$rows"
exit "$failed"
