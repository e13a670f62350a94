#!/usr/bin/env bash
# The format policy registry's commands of docs/archivematica.md, each run as the page gives it
# (Archivematica's placeholders filled in as it fills them) on both example databases, with and
# without the .fol extension: identification gives fmt/1284 (and nothing for another file),
# characterization fcdb info's JSON, validation a pass, normalization a package whose output
# location exists and whose manifest sha256sum checks. A damaged copy fails validation.
# Usage: archivematica_test.sh PREFIX SOURCE_DIR WORK_DIR
set -euo pipefail
prefix=$1
src=$2
work=$3
rm -rf "$work"
mkdir -p "$work/in" "$work/commands"
export PATH=$prefix/bin:$PATH
# The magic entry as the fcdb package installs it, compiled here.
(cd "$work" && file -C -m "$src/format/fcdb.magic" && mv fcdb.magic.mgc fcdb.mgc)

# Each ```bash block whose first line is "# NAME" becomes commands/NAME.
awk -v dir="$work/commands" '
  /^```bash$/ { inblock = 1; name = ""; next }
  /^```$/ && inblock { inblock = 0; close(out); next }
  inblock && name == "" { name = $2; out = dir "/" name; next }
  inblock { print > out }
' "$src/docs/archivematica.md"
for c in identification characterization validation preservation access; do
  [ -s "$work/commands/$c" ] || { echo "FAIL: docs/archivematica.md gives no $c command" >&2; exit 1; }
done

# Runs command NAME on FILE, with the placeholders filled in as Archivematica fills them.
run() {
  local name=$1 file=$2 out=${3:-}
  local base
  base=$(basename "$file")
  sed -e "s|%fileFullName%|$file|g" -e "s|%fileName%|${base%.*}|g" -e "s|%outputDirectory%|$out|g" \
    -e "s|/usr/share/file/fcdb.mgc|$work/fcdb.mgc|g" "$work/commands/$name" >"$work/run.sh"
  bash "$work/run.sh"
}

fails=0
fail() {
  echo "FAIL: $*" >&2
  fails=$((fails + 1))
}

cp "$src/examples/data/contacts-new.fcdb" "$work/in/contacts-new.fol"
cp "$src/examples/data/contacts-old.fcdb" "$work/in/contacts-old"
for f in "$work/in/contacts-new.fol" "$work/in/contacts-old"; do
  [ "$(run identification "$f")" = fmt/1284 ] || fail "identification of $f"
  run characterization "$f" | python3 -c 'import json, sys; d = json.load(sys.stdin)[0]; assert d["puid"] == "fmt/1284" and d["records"] == 12, d' ||
    fail "characterization of $f"
  run validation "$f" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert set(d) == {"eventOutcomeInformation", "eventOutcomeDetailNote"}, d
assert d["eventOutcomeInformation"] == "pass" and d["eventOutcomeDetailNote"].startswith("fcdb validate: valid"), d' ||
    fail "validation of $f"
  for purpose in preservation access; do
    out="$work/out-$purpose/"
    mkdir -p "$out"
    run "$purpose" "$f" "$out" || fail "$purpose of $f"
    base=$(basename "$f")
    name=${base%.*}
    [ -s "$out$name/data/$name.csv" ] || fail "$purpose of $f: no $out$name/data/$name.csv"
    (cd "$out$name" && sha256sum -c --quiet --strict manifest-sha256.txt) || fail "$purpose of $f: manifest"
  done
  [ -s "$work/out-preservation/${name}/data/${name}.sqlite" ] || fail "preservation of $f: no SQLite"
done

# Another file is not identified; a damaged database fails validation, its note saying why.
[ -z "$(run identification "$src/README.md")" ] || fail "identification of README.md"
head -c 3000 "$src/examples/data/contacts-new.fcdb" >"$work/in/cut.fol"
run validation "$work/in/cut.fol" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["eventOutcomeInformation"] == "fail" and "not-well-formed" in d["eventOutcomeDetailNote"], d' ||
  fail "validation of a cut file"
[ "$fails" = 0 ] && echo "archivematica: every command of the page works on both examples"
exit "$fails"
