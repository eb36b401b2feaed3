#!/usr/bin/env bash
# A fuzzing campaign over every libFuzzer target of the sanitizer tree, one
# target at a time and at the lowest scheduling priority, so that it can run
# in the background of other work. Each target runs until it has executed the
# given number of inputs (or for the given time); a crash is kept and the
# target started again until the count is reached or too many crashes came.
# The count is cumulative: a campaign that was stopped goes on where it
# stood (--fresh starts the count again; the found inputs stay).
#
#   tests/fuzz/campaign.sh [--runs N | --time SECONDS] [--only NAME[,NAME...] (in that order)]
#                          [--out DIR] [--max-crashes N] [--max-len BYTES] [--fresh]
#                          [--targets DIR]
#
# Seeds: tests/data/fuzz/<target>/ (the kept findings and seeds of that
# target) and ../shared/corpus/ (read-only). New inputs the fuzzer finds go
# to DIR/<target>/corpus, findings to DIR/<target>/ (crash-*, leak-*,
# timeout-*, oom-*), the log of each run to DIR/<target>/run-<n>.log.
# DIR/summary.txt gets one line per target: executions, findings, seconds.
# A finding, once fixed, is kept as tests/data/fuzz/<target>/<name>.
#
# --targets runs the binaries of another folder than build-san/fuzz, for
# example a copy kept aside so that rebuilding the tree does not replace a
# target between two runs of a long campaign.
#
# Build the targets first:
#   cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKM_SANITIZE=ON \
#     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
#   cmake --build build-san --target <fuzz targets>
set -u

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
RUNS=1000000
SECONDS_PER_TARGET=""
ONLY=""
OUT="$ROOT/build-san/fuzz-campaign"
MAX_CRASHES=5
MAX_LEN=65536
FRESH=0
FUZZ_DIR="$ROOT/build-san/fuzz"

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit "${1:-0}"; }

while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS=$2; SECONDS_PER_TARGET=""; shift 2 ;;
    --time) SECONDS_PER_TARGET=$2; shift 2 ;;
    --only) ONLY=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    --max-crashes) MAX_CRASHES=$2; shift 2 ;;
    --max-len) MAX_LEN=$2; shift 2 ;;
    --fresh) FRESH=1; shift ;;
    --targets) FUZZ_DIR=$2; shift 2 ;;
    -h|--help) usage 0 ;;
    *) echo "unknown argument: $1" >&2; usage 2 ;;
  esac
done

[ -d "$FUZZ_DIR" ] || { echo "no fuzz targets in $FUZZ_DIR: build the sanitizer tree first" >&2; exit 2; }

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

mkdir -p "$OUT"
SUMMARY="$OUT/summary.txt"
printf '%-24s %12s %9s %9s  %s\n' target executions findings seconds limit >"$SUMMARY"

# The number of inputs a run executed: its final count, else the last "#N"
# progress mark of its log.
executed() {
  local n
  n=$(grep -aoE '^stat::number_of_executed_units: [0-9]+' "$1" | tail -n 1 | grep -oE '[0-9]+$')
  [ -n "$n" ] || n=$(grep -aoE '^#[0-9]+' "$1" | tail -n 1 | tr -d '#')
  echo "${n:-0}"
}

# The targets: those named by --only, in that order, else every one.
targets=()
if [ -n "$ONLY" ]; then
  IFS=, read -r -a names <<<"$ONLY"
  for name in "${names[@]}"; do targets+=("$FUZZ_DIR/$name"); done
else
  targets=("$FUZZ_DIR"/fuzz_*)
fi

status=0
for f in "${targets[@]}"; do
  [ -x "$f" ] || { echo "[campaign] no target $f" >&2; status=1; continue; }
  name=$(basename "$f")
  work="$OUT/$name"
  mkdir -p "$work/corpus"
  seeds=()
  [ -d "$ROOT/tests/data/fuzz/$name" ] && seeds+=("$ROOT/tests/data/fuzz/$name")
  [ -d "$ROOT/../shared/corpus" ] && seeds+=("$ROOT/../shared/corpus")

  [ "$FRESH" -eq 1 ] && rm -f "$work"/run-*.log
  # Runs of an earlier, stopped campaign count towards --runs.
  total=0
  run=0
  for old in "$work"/run-*.log; do
    [ -f "$old" ] || continue
    n=$(executed "$old")
    total=$((total + ${n:-0}))
    run=$((run + 1))
  done
  [ -n "$SECONDS_PER_TARGET" ] && total=0
  crashes=0
  start=$(date +%s)
  while :; do
    run=$((run + 1))
    log="$work/run-$run.log"
    if [ -n "$SECONDS_PER_TARGET" ]; then
      left=$((SECONDS_PER_TARGET - ($(date +%s) - start)))
      [ "$left" -gt 0 ] || break
      limit=(-max_total_time="$left")
    else
      left=$((RUNS - total))
      [ "$left" -gt 0 ] || break
      limit=(-runs="$left")
    fi
    echo "[campaign] $name run $run (${limit[*]})"
    nice -n 19 "$f" "${limit[@]}" -max_len="$MAX_LEN" -timeout=120 -rss_limit_mb=3072 -malloc_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "${seeds[@]}" >"$log" 2>&1
    code=$?
    n=$(executed "$log")
    total=$((total + ${n:-0}))
    if [ "$code" -ne 0 ]; then
      crashes=$((crashes + 1))
      status=1
      echo "[campaign] $name: finding in run $run (exit $code), see $log"
      grep -aE '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$log" | head -n 5
      [ "$crashes" -ge "$MAX_CRASHES" ] && break
      # A run that executed nothing would repeat forever.
      [ "${n:-0}" -gt 0 ] || break
    fi
  done
  findings=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
  if [ -n "$SECONDS_PER_TARGET" ]; then limit_text="${SECONDS_PER_TARGET}s"; else limit_text="$RUNS runs"; fi
  printf '%-24s %12s %9s %9s  %s\n' "$name" "$total" "$findings" "$(($(date +%s) - start))" "$limit_text" >>"$SUMMARY"
done

cat "$SUMMARY"
exit $status
