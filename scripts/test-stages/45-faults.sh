# The longer fault sweep: fcdb's commands (exports, conversions, recoveries, and info, schema,
# show and trace) with the N-th call of write, pwrite, fsync, the sync of a folder, rename, link,
# open, mmap, malloc or thread creation failing (tests/faults/sweep.py), more indices than the
# default suite's sweep, every later call failing too, and larger inputs; the commands that write
# files ended by SIGTERM, SIGHUP, SIGINT and SIGKILL after each call that makes, writes, syncs or
# names an output; the allocations before main failing.
# FAULT_JOBS: runs at once (default 12).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset default >/dev/null
cmake --build --preset default
build=build/default
python3 tests/faults/sweep.py --depth long --jobs "${FAULT_JOBS:-12}" \
  --fcdb "$build/fcdb/fcdb" --filter "$build/filter/libfcfilter.so" \
  --injector "$build/tests/faults/libfcfault.so" --make-files "$build/tests/faults/fault_files" \
  --work "$build/tests/faults/sweep-long"
