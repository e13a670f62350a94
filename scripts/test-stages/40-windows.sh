# The 32-bit Windows build: cross-builds fcfilter.dll and the filter's test program with
# MinGW-w64, checks the DLL's export and import tables, and runs the test program under Wine.
# Headless: a fresh Wine prefix in a temporary folder, no display, no Wine messages.
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in i686-w64-mingw32-g++ i686-w64-mingw32-objdump wine wineboot wineserver; do
  if ! command -v "$tool" >/dev/null; then
    echo "40-windows: $tool not found (install .ci/packages/windows.txt after .ci/setup.d/wine.sh)" >&2
    exit 1
  fi
done

export WINEDEBUG=-all
export WINEARCH=win32
# No Mono or Gecko: the test program needs neither, and Wine must not ask to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/fcfilter-wine.XXXXXX")
export WINEPREFIX
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Build first: a compile error should not wait for Wine to start.
cmake --preset mingw >/dev/null
cmake --build --preset mingw

# One persistent Wine session for the whole run: the server and Wine's own service processes
# start once, with no terminal or pipe of ours, so that CTest, which waits for the end of each
# test's output, is not held up by a service process that inherited it.
echo "40-windows: creating the Wine prefix $WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
bootlog="$WINEPREFIX/wineboot.log"
if ! timeout 300 wineboot -i </dev/null >"$bootlog" 2>&1; then
  cat "$bootlog" >&2
  echo "40-windows: wineboot failed" >&2
  exit 1
fi

ctest --preset mingw --timeout 300

# The Windows program must run the same cases as the Linux one (stage 10 builds it). Only a
# case that reads the ELF symbol table is Linux-only; dll_tables checks the DLL instead.
native=${FC_NATIVE_FILTER_TESTS:-build/default/tests/filter/filter_tests}
linux_only="Exports.DynamicSymbolTableHoldsExactlyTheTwentyNames"
list_cases() {
  "$@" --gtest_list_tests | tr -d '\r' | sed -e 's/ *#.*//' |
    awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}' | sort
}
if [ -x "$native" ]; then
  missing=$(comm -23 <(list_cases "$native") <(list_cases wine build/mingw/tests/filter/filter_tests.exe) |
    grep -vxF -f <(tr ' ' '\n' <<<"$linux_only") || true)
  if [ -n "$missing" ]; then
    echo "40-windows: cases the Linux suite runs and the Windows one does not:" >&2
    echo "$missing" >&2
    exit 1
  fi
  echo "40-windows: the Windows suite runs every case of the Linux suite but $linux_only"
else
  echo "40-windows: $native not built; comparison with the Linux suite left out"
fi
