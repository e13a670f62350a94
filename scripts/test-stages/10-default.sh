# Normal build and its test suite.
set -euo pipefail
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
