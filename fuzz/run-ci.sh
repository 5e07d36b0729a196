#!/bin/sh
# The fuzz targets in CI: build them with clang in build-fuzz, replay every
# input of the checked-in corpora and regressions, then fuzz every target
# for a minute, all at once. A crash, a leak, a timeout, running out of
# memory or a broken promise fails the run; what broke is kept under
# build-fuzz/artifacts/.
# FLOPEX_FUZZ_SECONDS changes the minute, FLOPEX_FUZZ_BUILD the directory.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FLOPEX_FUZZ_BUILD:-$root/build-fuzz}
seconds=${FLOPEX_FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 2)
targets="fuzz_recognise fuzz_decoders fuzz_walk fuzz_deleted fuzz_names fuzz_dates"
limits="-rss_limit_mb=2048 -timeout=10"

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DFLOPEX_FUZZ=ON -DFLOPEX_TESTS=OFF
cmake --build "$build" -j"$jobs" --target fuzz_all

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
artifacts="$build/artifacts"
mkdir -p "$artifacts"

for target in $targets; do
  echo "== replay $target"
  # shellcheck disable=SC2086
  "$build/fuzz/$target" "$here/corpus/$target" -runs=0 $limits
  if [ -d "$here/regressions/$target" ] && [ -n "$(ls -A "$here/regressions/$target")" ]; then
    # shellcheck disable=SC2086
    "$build/fuzz/$target" "$here/regressions/$target" -runs=0 $limits
  fi
done

# The timed runs go side by side, one process per target, each with a log
# of its own; every exit status is waited for and checked.
runs=""
for target in $targets; do
  echo "== fuzz $target for ${seconds}s"
  # New inputs go to a scratch copy; the checked-in corpus stays as it is.
  scratch="$build/corpus-ci/$target"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # shellcheck disable=SC2086
  "$build/fuzz/$target" "$scratch" "$here/corpus/$target" -max_total_time="$seconds" $limits \
    -artifact_prefix="$artifacts/$target-" -print_final_stats=1 >"$build/fuzz-$target.log" 2>&1 &
  runs="$runs $target:$!"
done
failed=""
for run in $runs; do
  target=${run%%:*}
  if wait "${run#*:}"; then
    echo "== $target passed: $(grep -h '^stat::number_of_executed_units' "$build/fuzz-$target.log" || true)"
  else
    echo "== $target FAILED; the end of $build/fuzz-$target.log:"
    tail -n 100 "$build/fuzz-$target.log"
    failed="$failed $target"
  fi
done
[ -z "$failed" ] || { echo "fuzz: failed:$failed"; exit 1; }
echo "fuzz: all targets passed"
