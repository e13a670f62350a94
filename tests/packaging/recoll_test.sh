#!/usr/bin/env bash
# Recoll with the configuration fcdb installs (as its middle configuration, RECOLL_CONFMID):
# recollindex indexes both example databases, one with the .fol extension and one without any
# (recognised by content through the shared-mime-info type and xdg-mime), and recollq finds each
# by a word that only its records hold.
# Usage: recoll_test.sh PREFIX SOURCE_DIR WORK_DIR
set -euo pipefail
prefix=$1
src=$2
work=$3
rm -rf "$work"
mkdir -p "$work/docs" "$work/conf" "$work/share/mime/packages"
# The examples with one town renamed (in as many letters), so that each file has a word of its own.
perl -0777 -pe 's/Fernhollow/Quendermoo/' "$src/examples/data/contacts-new.fcdb" >"$work/docs/CONTACTS.fol"
perl -0777 -pe 's/Fernhollow/Wexmoorbye/' "$src/examples/data/contacts-old.fcdb" >"$work/docs/contacts"
cp "$src/format/fcdb-mime.xml" "$work/share/mime/packages/fcdb.xml"
update-mime-database "$work/share/mime" >/dev/null 2>&1
cat >"$work/conf/recoll.conf" <<CONF
topdirs = $work/docs
CONF
export RECOLL_CONFMID=$prefix/share/fcdb/recoll
export XDG_DATA_DIRS=$work/share:/usr/share
export PATH=$prefix/bin:$PATH
recollindex -c "$work/conf" >"$work/index.log" 2>&1 || { cat "$work/index.log" >&2; exit 1; }
fails=0
for pair in "Quendermoo CONTACTS.fol" "Wexmoorbye contacts"; do
  set -- $pair
  got=$(recollq -c "$work/conf" -b "$1" 2>/dev/null)
  if [ "$got" != "file://$work/docs/$2" ]; then
    echo "FAIL: recollq $1 gives '$got', not $2" >&2
    fails=$((fails + 1))
  fi
done
got=$(recollq -c "$work/conf" -b 'mime:application/x-first-choice-database' 2>/dev/null | wc -l)
[ "$got" = 2 ] || { echo "FAIL: $got files of the format's type indexed, not 2" >&2; fails=$((fails + 1)); }
[ "$fails" = 0 ] && echo "recoll: both databases indexed and found"
exit "$fails"
