# Code style: every C and C++ file follows .clang-format (scripts/format applies it).
set -euo pipefail
if ! scripts/format --check; then
  echo "these files do not follow .clang-format: run scripts/format" >&2
  exit 1
fi
echo "format: every C and C++ file follows .clang-format"
