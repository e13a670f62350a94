#!/usr/bin/env bash
# check_dll_tables.sh OBJDUMP DLL: checks the export and import tables of fcfilter.dll.
# A host finds the filter by these twenty undecorated names, and the DLL must load on a plain
# 32-bit Windows machine, so it may import from nothing but the C runtime and KERNEL32.
set -euo pipefail
objdump=${1:?usage: check_dll_tables.sh OBJDUMP DLL}
dll=${2:?usage: check_dll_tables.sh OBJDUMP DLL}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

dump=$("$objdump" -p "$dll")

grep -q 'file format pei-i386' <<<"$dump" || fail "not a 32-bit x86 PE image"
grep -Eq '^Magic[[:space:]]+010b' <<<"$dump" || fail "not PE32"
grep -Eq '^Name[[:space:]]+[0-9a-f]+ fcfilter\.dll$' <<<"$dump" || fail "export table does not name fcfilter.dll"

# Export address table: index -> address. Name table: index -> name.
addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$dump" |
  sed -nE 's/^[[:space:]]*\[ *([0-9]+)\] \+base\[ *[0-9]+\] +([0-9a-f]+) Export RVA$/\1 \2/p')
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
  sed -nE 's/^[[:space:]]*\[ *([0-9]+)\] (.+)$/\1 \2/p')

expected="VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo VwGetRtns VwGetSectionData
VwLocalDown VwLocalUp VwSetData VwSetSectionData VwSetSoRtn VwSetUser VwStreamClose
VwStreamOpen VwStreamRead VwStreamReadRecord VwStreamSection VwStreamSeek VwStreamTell"
expected_sorted=$(tr -s ' \n' '\n' <<<"$expected" | sort)
actual_sorted=$(awk '{print $2}' <<<"$names" | sort)
if [ "$actual_sorted" != "$expected_sorted" ]; then
  fail "exported names differ from the twenty expected:"
  diff <(echo "$expected_sorted") <(echo "$actual_sorted") >&2 || true
fi
# Decorated names (_Name, Name@8) would mean a calling convention or linkage a host cannot find.
if grep -Eq '[@_]' <<<"$actual_sorted"; then
  fail "decorated export names: $(grep -E '[@_]' <<<"$actual_sorted" | xargs)"
fi
[ "$(wc -l <<<"$addresses")" = 20 ] || fail "export address table has $(wc -l <<<"$addresses") entries, not 20"

address_of() {
  local index
  index=$(awk -v n="$1" '$2 == n {print $1}' <<<"$names")
  awk -v i="$index" '$1 == i {print $2}' <<<"$addresses"
}
empty=$(address_of VwDoSpecial)
for name in VwGetSectionData VwSetSectionData VwStreamClose; do
  [ "$(address_of "$name")" = "$empty" ] || fail "$name is not the same routine as VwDoSpecial"
done
distinct=$(awk '{print $2}' <<<"$addresses" | sort -u | wc -l)
[ "$distinct" = 17 ] || fail "twenty names should lead to seventeen routines, found $distinct"

# Imports: only the C runtime and KERNEL32, and the four global-memory calls among them.
dlls=$(sed -nE 's/^[[:space:]]*DLL Name: (.+)$/\1/p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u | xargs)
[ "$dlls" = "kernel32.dll msvcrt.dll" ] || fail "imports from '$dlls', expected only 'kernel32.dll msvcrt.dll'"
for call in GlobalAlloc GlobalLock GlobalUnlock GlobalFree; do
  grep -Eq "^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+$call$" <<<"$dump" || fail "does not import $call"
done

if [ "$failures" -ne 0 ]; then
  echo "$dll: $failures check(s) failed" >&2
  exit 1
fi
echo "$dll: 20 exports (17 routines, one empty routine under 4 names), imports: $dlls"
