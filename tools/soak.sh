#!/usr/bin/env bash
# Runs the soak: the sanitized music disk (AddressSanitizer, UndefinedBehaviorSanitizer,
# leak checking) on a copy of the demo compilation under its own Xvfb for MINUTES
# (default 2), with random real input. Prints its figures and "soak: passed" or
# "soak: FAILED"; the exit status says the same.
#   bash tools/soak.sh [MINUTES] [SEED]
# The sanitized build lives in build-asan (the test command's); MUSICDISK_SOAK_BUILD
# names another. MUSICDISK_SOAK_KEEP names a folder for the screenshots and logs.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
minutes=${1:-2}
seed=${2:-$(date +%s)}
build=${MUSICDISK_SOAK_BUILD:-$top/build-asan}

bash tools/install-deps.sh || exit 1
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUSICDISK_SANITIZE=ON \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
fi
cmake --build "$build" --target soak demogen >"$build.soak-build.log" 2>&1 ||
  { tail -n 40 "$build.soak-build.log"; exit 1; }
if [[ ! -f "$build/demo/velmora2.xml" ]]; then
  MUSICDISK_DEMOGEN="$build/tools/demo/demogen" bash tools/make-demo.sh "$build/demo" >/dev/null || exit 1
fi

source tools/sanitizer-env.sh
echo "soak: $minutes min on $build/musicdisk"
args=(--minutes "$minutes" --seed "$seed")
[[ -n "${MUSICDISK_SOAK_KEEP:-}" ]] && args+=(--keep "$MUSICDISK_SOAK_KEEP")
"$build/tests/soak/soak" "${args[@]}"
