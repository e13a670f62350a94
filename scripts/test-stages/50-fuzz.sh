# Fuzz targets: built with clang in build/fuzz, the kept findings replayed, then each target run
# for a short fixed time (FUZZ_SECONDS, default 60) on its seed corpus and the kept findings.
# Any finding (crash, sanitizer report, violated check, timeout, leak) fails the stage and its
# input is left in build/fuzz/fuzz/ci-<target>/ to be added to fuzz/regressions/<target>/.
set -euo pipefail
seconds=${FUZZ_SECONDS:-60}
# Per input: generous, so that only a runaway input (not a loaded machine) trips it.
timeout=${FUZZ_TIMEOUT:-60}
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DFC_BUILD_FUZZ=ON -DFC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_session fuzz_hostile_input fuzz_convert fuzz_recover fuzz_huge_input fuzz_seeds
ctest --test-dir "$build/fuzz" --output-on-failure
status=0
for target in session hostile_input convert recover huge_input; do
  work="$build/fuzz/ci-$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  # Recovery starts from the session's database files.
  seeds=$target
  [ "$target" = recover ] && seeds=session
  cp "$build/fuzz/seeds/$seeds"/* "$work/corpus/"
  cp fuzz/regressions/"$target"/* "$work/corpus/" 2>/dev/null || true
  echo "=== fuzzing $target for $seconds s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
      -dict=fuzz/fcdb.dict -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" \
      >"$work/fuzz.log" 2>&1; then
    tail -n 60 "$work/fuzz.log"
    echo "=== finding in $target: $(ls "$work" | grep -E '^(crash|leak|timeout|oom|slow-unit)-' || true)"
    status=1
  else
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$work/fuzz.log" || true
  fi
done
exit $status
