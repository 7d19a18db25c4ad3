#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each on its seed corpus.
#   tools/fuzz.sh [SECONDS|-runs=N] [TARGET...]
# SECONDS (default 30) bounds each run's time; -runs=N bounds its inputs
# instead. Without TARGETs every target of fuzz/CMakeLists.txt runs, one
# after the other. New inputs go to a scratch folder of the build, so the
# committed corpus stays small; a crash leaves its input in
# $BUILD_DIR/crashes/<target>/ and fails the script.
#   BUILD_DIR   build folder (default: build-fuzz)
#   JOBS        parallel build jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
bound=30
if [ $# -gt 0 ] && [[ "$1" =~ ^([0-9]+|-runs=[0-9]+)$ ]]; then
  bound=$1
  shift
fi
if [[ "$bound" == -runs=* ]]; then
  limit=("$bound")
else
  limit=(-max_total_time="$bound")
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^zavmo_fuzz_target(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi

bash tools/install-deps.sh
build=${BUILD_DIR:-build-fuzz}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZAVMO_WERROR=ON -DZAVMO_FUZZ=ON -DZAVMO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
failed=()
for t in "${targets[@]}"; do
  corpus=fuzz/corpus/$t
  work=$build/corpus/$t
  crashes=$build/crashes/$t
  mkdir -p "$work" "$crashes"
  args=("${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$crashes/")
  [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="fuzz/dict/$t.dict")
  echo "== fuzz $t (${limit[*]})"
  if ! "$build/bin/fuzz_$t" "${args[@]}" "$work" "$corpus"; then
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that crashed: ${failed[*]} (inputs in $build/crashes/)"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran without a crash"
