# The README's first command, scripts/run-example, as a user runs it: its extra arguments reach
# the export unchanged (a format of their own, an output file named by its extension, a path
# relative to where it is run), standard output holds fcdb's info and export and nothing of the
# build. Runs after the default build, so the script's own build has nothing left to do.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
fcdb=$root/build/default/fcdb/fcdb
example=$root/examples/data/contacts-new.fcdb
work=$(mktemp -d "${TMPDIR:-/tmp}/fcfilter-example.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "15-example: $*" >&2
  exit 1
}

# What run-example must print for these export arguments: info, an empty line, the export.
expect() {
  "$fcdb" info "$example"
  echo
  "$fcdb" export "$example" "$@"
}

cd "$work"
for args in "" "-f json" "-f jsonl --all-columns" "-f tsv --no-header"; do
  # shellcheck disable=SC2086
  "$root/scripts/run-example" $args >out 2>err || { cat err; fail "run-example $args failed"; }
  # shellcheck disable=SC2086
  expect $args >want 2>/dev/null
  cmp -s out want || { diff want out | head -20 || true; fail "run-example $args printed something other than fcdb's info and export"; }
  grep -q "^run-example: building" err || fail "run-example $args did not say that it builds"
done

"$root/scripts/run-example" -o x.sqlite >out 2>err || { cat err; fail "run-example -o x.sqlite failed"; }
[ "$(head -c 15 x.sqlite)" = "SQLite format 3" ] || fail "run-example -o x.sqlite did not write an SQLite database"
"$fcdb" export "$example" -o want.sqlite 2>/dev/null
table=$(sqlite3 x.sqlite "SELECT name FROM sqlite_master WHERE type = 'table'")
[ "$(sqlite3 x.sqlite "SELECT * FROM \"$table\"")" = "$(sqlite3 want.sqlite "SELECT * FROM \"$table\"")" ] ||
  fail "run-example -o x.sqlite holds other rows than fcdb export -o x.sqlite"
echo "15-example: run-example passes its arguments to the export (-f, -o FILE.sqlite, relative paths)"
