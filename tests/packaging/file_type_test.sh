#!/usr/bin/env bash
# file(1) with the format's magic entry, and shared-mime-info with its type, name both example
# databases (with the variant and the record count), and also an empty, a damaged and a
# truncated one, whose headers are whole; and name none of a corpus of other files: the
# system's programs, libraries and data files and this project's own sources.
# Usage: file_type_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
magic=$src/format/fcdb.magic
mime=$src/format/fcdb-mime.xml
type=application/x-first-choice-database
rm -rf "$work"
mkdir -p "$work/db" "$work/mime/packages"
fails=0
fail() {
  echo "FAIL: $*" >&2
  fails=$((fails + 1))
}

new=$src/examples/data/contacts-new.fcdb
old=$src/examples/data/contacts-old.fcdb
# Named without the extension, so that only the content can tell.
cp "$new" "$work/db/new"
cp "$old" "$work/db/old"
head -c 4000 "$new" >"$work/db/new-truncated"
head -c 128 "$old" >"$work/db/old-header-only"
cp "$new" "$work/db/new-damaged"
printf '\0\0\0\0\0\0\0\0' | dd of="$work/db/new-damaged" bs=1 seek=1300 conv=notrunc status=none
cp "$old" "$work/db/old-empty"
printf '\0\0' | dd of="$work/db/old-empty" bs=1 seek=6 conv=notrunc status=none

expect() { # FILE TEXT
  local got
  got=$(file -b -m "$magic" "$work/db/$1")
  [ "$got" = "$2" ] || fail "$1: file says '$got', not '$2'"
  got=$(file -b --mime-type -m "$magic" "$work/db/$1")
  [ "$got" = "$type" ] || fail "$1: file's MIME type is '$got'"
}
expect new "First Choice (Database) file, new variant, 12 records, 12 fields"
expect new-truncated "First Choice (Database) file, new variant, 12 records, 12 fields"
expect new-damaged "First Choice (Database) file, new variant, 12 records, 12 fields"
expect old "First Choice (Database) file, old variant, 12 records"
expect old-header-only "First Choice (Database) file, old variant, 12 records"
expect old-empty "First Choice (Database) file, old variant, 0 records"
[ "$(file -b --extension -m "$magic" "$work/db/new")" = fol ] || fail "no extension named"

# The other files: nothing of them is taken for a database.
corpus=$work/corpus.txt
{
  find /usr/bin /usr/lib/x86_64-linux-gnu /usr/share/mime /usr/share/misc /etc -maxdepth 2 -type f -size -4M 2>/dev/null |
    head -n 4000
  (cd "$src" && git ls-files 2>/dev/null | grep -v '^examples/data/' | grep -v '^fuzz/' | sed "s|^|$src/|")
} >"$corpus"
count=$(wc -l <"$corpus")
hits=$(tr '\n' '\0' <"$corpus" | xargs -0 file -m "$magic" -- 2>/dev/null | grep -c 'First Choice' || true)
[ "$hits" = 0 ] || fail "file takes $hits of $count other files for databases"

# shared-mime-info: the type, by content and by the extension in either case.
cp "$mime" "$work/mime/packages/fcdb.xml"
cp /usr/share/mime/packages/freedesktop.org.xml "$work/mime/packages/"
update-mime-database "$work/mime" >/dev/null 2>&1
cp "$old" "$work/db/OLD.FOL"
: >"$work/db/empty.fol"
gio_type() { XDG_DATA_DIRS=$work XDG_DATA_HOME=$work/none gio info -a standard::content-type "$1" | sed -n 's/.*content-type: //p'; }
for f in new old new-truncated OLD.FOL; do
  [ "$(gio_type "$work/db/$f")" = "$type" ] || fail "gio names $f '$(gio_type "$work/db/$f")'"
done
for f in /usr/bin/ls "$src/README.md"; do
  [ "$(gio_type "$f")" != "$type" ] || fail "gio takes $f for a database"
done

echo "file type: $count other files checked; $fails failed"
[ "$fails" = 0 ]
