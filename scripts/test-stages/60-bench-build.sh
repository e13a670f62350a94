# The benchmarks build and start: fcbench loads the filter and builds its databases, fcbench-gen
# writes them, and bench/compare parses. Nothing is timed here; the figures come from running
# them by hand (docs/performance.md).
set -euo pipefail
build=build/bench-check
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFC_BUILD_BENCH=ON -DFC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fcbench fcbench-gen
"$build/bench/fcbench" --benchmark_list_tests >/dev/null 2>&1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/bench/fcbench-gen" --help | grep -q "^usage: fcbench-gen DIR$"
"$build/bench/fcbench-gen" "$out"
test "$(ls "$out" | wc -l)" = 6
python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read())' bench/compare
python3 bench/compare --help >/dev/null
python3 bench/accented --help >/dev/null
/usr/bin/python3 bench/python-compare --help >/dev/null
python3 bench/startup --help >/dev/null
python3 bench/interleave 1 -- /bin/true >/dev/null
python3 bench/types-cost --help >/dev/null
# Recovery's damage benchmark, a small run of it (every way of damage on 100 databases of each
# variant, a few seconds): it builds, recovers and scores. Its figures are judged by hand
# (bench/recover-score, docs/performance.md), not here.
cmake --build "$build" --target fcbench-recover
"$build/bench/fcbench-recover" --help | grep -q "^usage: fcbench-recover"
"$build/bench/fcbench-recover" --files 100 --threads 4 >/dev/null
# What each way of damage does to a file, bytes moved included, checked over a few files.
"$build/bench/fcbench-recover" --self-check >/dev/null
bash -n bench/recover-score
