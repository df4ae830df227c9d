#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in build-fuzz and runs each one for SECONDS (default 30) on its corpus,
# seeded by fuzz/make-seeds.sh. Any crash, sanitizer report, leak, hang (an input that
# takes over 10 s) or out-of-memory input fails the run; the input is kept in
# build-fuzz/findings/<target>/. Prints the executions of every fuzzer.
#   bash tools/fuzz.sh [SECONDS] [TARGET...]
# MUSICDISK_FUZZ_SEED fixes libFuzzer's seed (the test command uses 1, so its short runs
# take the same path every time); by default every run takes a new one.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
seconds=${1:-30}
shift || true
build=${MUSICDISK_FUZZ_BUILD:-$top/build-fuzz}
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(catalogue logformat commandline glyphstrip textfile sound cataloguecheck)

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DMUSICDISK_FUZZ=ON -DBUILD_TESTING=OFF -DMUSICDISK_BENCH=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
fi
fuzzers=()
for t in "${targets[@]}"; do fuzzers+=(--target "fuzz_$t"); done
cmake --build "$build" -j"$(nproc)" "${fuzzers[@]}" || exit 1

corpus=$build/corpus
if [[ ! -d "$corpus/seeds" ]]; then
  demo=${MUSICDISK_DEMO_DIR:-}
  if [[ -z "$demo" || ! -f "$demo/velmora2.xml" ]]; then
    demo=$build/demo
    [[ -f "$demo/velmora2.xml" ]] || bash tools/make-demo.sh "$demo" >/dev/null || demo=""
  fi
  bash fuzz/make-seeds.sh "$corpus/seeds" $demo || exit 1
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export MUSICDISK_SOUND_OUTPUT=manual
status=0
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t" "$build/findings/$t"
  extra=()
  [[ $t == catalogue || $t == cataloguecheck ]] && extra+=(-dict="$top/fuzz/catalogue.dict")
  case $t in
    sound|glyphstrip) extra+=(-max_len=65536) ;;
    # Long enough for an element nested 50,000 deep, and for catalogues of many tracks.
    catalogue) extra+=(-max_len=300000) ;;
    *) extra+=(-max_len=8192) ;;
  esac
  # Inputs kept from earlier findings are part of every run's starting corpus.
  [[ -d "$top/tests/fuzz-regressions/$t" ]] && extra+=("$top/tests/fuzz-regressions/$t")
  log=$build/findings/$t.log
  "$build/fuzz/fuzz_$t" "$corpus/$t" "$corpus/seeds/$t" -max_total_time="$seconds" -timeout=10 \
    -seed="${MUSICDISK_FUZZ_SEED:-0}" \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 -close_fd_mask=1 \
    -artifact_prefix="$build/findings/$t/" "${extra[@]}" >"$log" 2>&1
  rc=$?
  execs=$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}')
  speed=$(grep -E '^stat::average_exec_per_sec:' "$log" | awk '{print $2}')
  if [[ $rc -ne 0 ]]; then
    echo "fuzz_$t: FINDING after ${execs:-?} executions (exit $rc); see $log and $build/findings/$t/"
    grep -E 'ERROR:|SUMMARY:|fuzz invariant|Test unit written|runtime error' "$log" | head -n 8
    status=1
  else
    echo "fuzz_$t: ${execs:-0} executions in ${seconds} s (${speed:-0}/s), no findings"
  fi
done
exit $status
