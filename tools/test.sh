#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, its drawing
# and end-to-end tests once more with the program loaded against sdl12-compat (the
# SDL 1.2 that newer systems ship), the AddressSanitizer + UndefinedBehaviorSanitizer
# build (all but the two slowest runs, which the plain build covers: the full 73-second
# intro and the twice-made demo compilation), the soak, the ThreadSanitizer build of the
# suites with threads and the fuzzers.
# Ends with the time it took and one line "tests: N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
started=$(date +%s)

bash tools/install-deps.sh || exit 1

jobs=$(nproc)
# Every build tree compiles through ccache: a second run, or a fresh clone on the same
# machine, compiles only what changed. Paths are hashed relative to the checkout, so
# clones in other folders share the cache.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1
source tools/sanitizer-env.sh
export TSAN_OPTIONS="suppressions=$top/tools/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

passed=0
failed=0
status=0

# run_suite NAME BUILD_DIR CMAKE_ARGS CTEST_ARGS [TARGETS...]
run_suite() {
  local name=$1 dir=$2 cmake_args=$3 ctest_args=$4
  shift 4
  echo "=== $name: configure and build ($dir)"
  if ! cmake -S . -B "$dir" -G Ninja $cmake_args >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; status=1; failed=$((failed + 1)); return
  fi
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  if ! cmake --build "$dir" -j"$jobs" "${targets[@]}"; then
    status=1; failed=$((failed + 1)); return
  fi
  run_tests "$name" "$dir" "$ctest_args" ""
}

# run_tests NAME BUILD_DIR CTEST_ARGS LIBRARY_FOLDER: ctest in a built tree, its counts
# added to the tally; a LIBRARY_FOLDER goes first on LD_LIBRARY_PATH.
run_tests() {
  local name=$1 dir=$2 ctest_args=$3 libraries=$4
  echo "=== $name: tests"
  local out path=${LD_LIBRARY_PATH:-}
  [[ -n "$libraries" ]] && path="$libraries${path:+:$path}"
  out=$(mktemp)
  LD_LIBRARY_PATH="$path" ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 600 $ctest_args 2>&1 |
    tee "$out"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -n 1)
  if [[ -n "$line" ]]; then
    local total fails
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    fails=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - fails))
    failed=$((failed + fails))
  elif [[ $rc -ne 0 ]]; then
    failed=$((failed + 1))
  fi
  [[ $rc -eq 0 ]] || status=1
  rm -f "$out"
}

run_suite "plain" build "-DCMAKE_BUILD_TYPE=RelWithDebInfo" ""

# The drawing and end-to-end tests again, the program and the tests loaded against
# sdl12-compat (SDL 1.2 over SDL2), which Debian 13, Fedora and Arch ship as their
# SDL 1.2. Debian 12 installs its library in a folder of its own; the run counts only
# when the program really loads it from there.
compat=$(dpkg -L libsdl1.2-compat 2>/dev/null | grep -m1 '/libSDL-1\.2\.so\.0$' || true)
if [[ -n "$compat" ]] && LD_LIBRARY_PATH=$(dirname "$compat") ldd build/musicdisk 2>/dev/null | grep -qF "=> $compat "; then
  run_tests "sdl12-compat" build "-L gl|e2e" "$(dirname "$compat")"
else
  echo "=== sdl12-compat: not installed, or the program does not load it (${compat:-no libsdl1.2-compat})"
  status=1
  failed=$((failed + 1))
fi
run_suite "address+undefined sanitizers" build-asan \
  "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUSICDISK_SANITIZE=ON" \
  "-LE nosan -E SeventyThree|TwoRunsMakeIdenticalBytes"
# The soak: the sanitized program for 2 minutes under random real input (a fixed seed,
# so the test command's runs send the same input).
echo "=== soak: 2 minutes (build-asan)"
if bash tools/soak.sh 2 1; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
fi

run_suite "thread sanitizer" build-tsan \
  "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUSICDISK_TSAN=ON" "-L tsan" \
  audio_tests render_tests app_tests

# libFuzzer targets (clang, address + undefined sanitizers) in build-fuzz: 30 s each;
# any crash, leak, hang or out-of-memory input fails.
echo "=== fuzzers: 30 s each (build-fuzz)"
fuzz_out=$(mktemp)
MUSICDISK_FUZZ_SEED=1 bash tools/fuzz.sh 30 2>&1 | tee "$fuzz_out"
fuzz_rc=${PIPESTATUS[0]}
fuzz_bad=$(grep -c ': FINDING' "$fuzz_out")
passed=$((passed + $(grep -c ': .* no findings$' "$fuzz_out")))
failed=$((failed + fuzz_bad))
if [[ $fuzz_rc -ne 0 ]]; then
  status=1
  [[ $fuzz_bad -eq 0 ]] && failed=$((failed + 1)) # the fuzz build itself failed
fi
rm -f "$fuzz_out"

took=$(($(date +%s) - started))
echo "time: $((took / 60)) min $((took % 60)) s"
echo "tests: $passed passed, $failed failed"
exit $status
