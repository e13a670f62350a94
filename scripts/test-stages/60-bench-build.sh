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
test "$(ls "$out" | wc -l)" = 4
python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read())' bench/compare
python3 bench/compare --help >/dev/null
/usr/bin/python3 bench/python-compare --help >/dev/null
python3 bench/interleave 1 -- /bin/true >/dev/null
