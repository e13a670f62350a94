# The installed tree as a host writer gets it: installs the default build into a temporary
# prefix, checks the files host writers rely on, builds the plain-C example host against the
# installed package twice (find_package, then pkg-config), runs both builds on the bundled
# example databases and checks what they print, and runs the installed fcdb.
# shellcheck shell=bash
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# FC_INSTALL_BUILD: an already configured build folder to install instead of the default preset's.
build=${FC_INSTALL_BUILD:-build/default}
if [ -z "${FC_INSTALL_BUILD:-}" ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build"

work=$(mktemp -d "${TMPDIR:-/tmp}/fcfilter-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "30-install: $*" >&2
  exit 1
}

libdir=$(cd "$prefix" && dirname "$(find . -name libfcfilter.so -print -quit)")
[ "$libdir" != "." ] || fail "libfcfilter.so not installed"
for f in include/fcfilter/fcfilter.h "$libdir/libfcfilter.so" "$libdir/cmake/fcfilter/fcfilterConfig.cmake" \
         "$libdir/cmake/fcfilter/fcfilterConfigVersion.cmake" "$libdir/cmake/fcfilter/fcfilterTargets.cmake" \
         "$libdir/pkgconfig/fcfilter.pc" "$libdir/libfcsqlite.so" bin/fcdb share/man/man1/fcdb.1 \
         share/man/man1/fcdb-export.1 share/bash-completion/completions/fcdb; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done

# The package is relocatable: move the tree before using it.
mv "$prefix" "$work/moved"
prefix=$work/moved

echo "30-install: example host with find_package"
cmake -S examples/host-c -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null

echo "30-install: example host with pkg-config"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion fcfilter)" = "$(sed -n 's/^project(fcfilter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
  fail "fcfilter.pc has the wrong version"
mkdir -p "$work/pc-build"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -pedantic $(pkg-config --cflags fcfilter) \
  -DFCFILTER_PATH="\"$(pkg-config --variable=filter fcfilter)\"" \
  examples/host-c/fchost.c -o "$work/pc-build/fchost" -ldl

fields=("First Name" "Last Name" "Company" "Street" "City" "State" "Zip" "Phone" "Email" "Notes" "History" "Keywords")
for host in "$work/cmake-build/fchost" "$work/pc-build/fchost"; do
  for variant in new old; do
    db=$root/examples/data/contacts-$variant.fcdb
    out=$work/out-$variant.txt
    (cd "$work" && "$host" "$db") >"$out" || fail "$host failed on contacts-$variant.fcdb"
    for i in "${!fields[@]}"; do
      grep -q "^field $((i + 1)): ${fields[$i]} (width [0-9]*)$" "$out" || fail "contacts-$variant: no field '${fields[$i]}'"
    done
    [ "$(grep -c '^record [0-9]*$' "$out")" = 12 ] || fail "contacts-$variant: not 12 records"
    [ "$(grep -c '^  First Name: ' "$out")" = 12 ] || fail "contacts-$variant: not 12 first names"
    grep -qx 'records: 12' "$out" || fail "contacts-$variant: no record count"
    grep -qx '  First Name: Marion' "$out" || fail "contacts-$variant: first record missing"
    grep -qx '  City: San Lorenzo' "$out" || fail "contacts-$variant: last record missing"
  done
  # Both variants hold the same records; only the field widths differ.
  diff <(grep -v '^field\|^file' "$work/out-new.txt") <(grep -v '^field\|^file' "$work/out-old.txt") >/dev/null ||
    fail "$host: the two variants give different records"
done

echo "30-install: installed fcdb"
env -u FCDB_FILTER "$prefix/bin/fcdb" info examples/data/contacts-new.fcdb | grep -q '12 delivered, 12 in the header' ||
  fail "installed fcdb does not read the example"
env -u FCDB_FILTER "$prefix/bin/fcdb" show --from 12 --limit 1 examples/data/contacts-old.fcdb | grep -q '^12  Ezekiel' ||
  fail "installed fcdb show does not print record 12"
echo "30-install: installed Python package"
package=$(cd "$prefix" && find . -path '*/fcfilter/__init__.py' -print -quit)
[ -n "$package" ] || fail "the fcfilter Python package is not installed"
site=$prefix/$(dirname "$(dirname "${package#./}")")
# From another folder, so that nothing of the source or build tree can be imported instead.
(cd "$work" && env -u FCDB_FILTER PYTHONPATH="$site" /usr/bin/python3 -c '
import sys, fcfilter
assert fcfilter.__file__.startswith(sys.argv[1]), fcfilter.__file__
with fcfilter.open(sys.argv[2]) as db:
    frame = db.to_pandas()
assert frame.shape == (12, 12) and frame.iloc[0, 0] == "Marion", frame
' "$site" "$root/examples/data/contacts-new.fcdb") || fail "the installed Python package does not read the example"
MANWIDTH=100 man -l "$prefix/share/man/man1/fcdb-export.1" | grep -q '^ *fcdb-export - ' ||
  fail "the installed fcdb-export(1) does not render"
echo "30-install: the SQLite extension"
[ "$(cd examples/data && env -u FCDB_FILTER LD_LIBRARY_PATH="$prefix/$libdir" sqlite3 :memory: '.load libfcsqlite' \
      "CREATE VIRTUAL TABLE c USING fcdb('contacts-old.fcdb')" "SELECT (SELECT count(*) FROM c), City FROM c WHERE rowid = 12")" = "12|San Lorenzo" ] ||
  fail "the installed libfcsqlite.so does not read the example"
echo "30-install: passed"
