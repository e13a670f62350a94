# The Debian packages: built from a copy of the tree (as from a clean clone), checked by lintian
# (no error, no warning), tested by autopkgtest on this machine, installed with apt and checked
# again as a user has them, then purged, leaving no file of theirs behind. Installing needs
# root; run by another user the stage says so and passes over the installing steps.
# shellcheck shell=bash
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
packages=(libfcfilter1 libfcfilter-dev fcdb libsqlite3-mod-fcfilter python3-fcfilter)

fail() {
  echo "70-debian: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/fcfilter-debian.XXXXXX")
cleanup() {
  if [ "$(id -u)" = 0 ]; then
    apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The tracked files as they are in the work tree, without build folders.
mkdir -p "$work/src"
git ls-files -z | tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -x -C "$work/src"

echo "70-debian: building the packages"
if [ "$(id -u)" = 0 ]; then
  (cd "$work/src" && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q ./ >"$work/build-dep.log" 2>&1) ||
    { cat "$work/build-dep.log"; fail "apt-get build-dep failed"; }
fi
(cd "$work/src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -n 60 "$work/build.log"; fail "dpkg-buildpackage failed"; }
changes=$(ls "$work"/*.changes)

echo "70-debian: lintian"
lintian --fail-on error,warning "$changes" || fail "lintian reports an error or a warning"

for p in "${packages[@]}"; do
  echo "  $p: $(dpkg-deb -c "$work/${p}_"*.deb | awk '$6 !~ /\/$/ {print $6}' | grep -vc '^./usr/share/doc/')" \
       "files outside /usr/share/doc"
done

if [ "$(id -u)" != 0 ]; then
  echo "70-debian: not root: autopkgtest and the installed checks need root, passed over"
  exit 0
fi

echo "70-debian: autopkgtest"
debs=()
for p in "${packages[@]}"; do debs+=("$work/${p}_"*.deb); done
autopkgtest -q "${debs[@]}" "$work/src" -- null >"$work/autopkgtest.log" 2>&1 ||
  { cat "$work/autopkgtest.log"; fail "autopkgtest failed"; }
grep -E '^[a-z-]+ +(PASS|FAIL|SKIP)' "$work/autopkgtest.log" || true

echo "70-debian: installed with apt"
apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${debs[@]}" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "apt-get install failed"; }
for t in fcdb-export c-host python sqlite-module odbc recoll file-type; do
  (cd "$work/src" && AUTOPKGTEST_TMP=$(mktemp -d "$work/t.XXXXXX") "debian/tests/$t") || fail "$t failed on the installed packages"
done
[ "$(command -v fcdb)" = /usr/bin/fcdb ] || fail "fcdb is not the installed one"

echo "70-debian: purged"
owned=$(dpkg -L "${packages[@]}" 2>/dev/null | sort -u)
apt-get purge -y -q "${packages[@]}" >/dev/null || fail "apt-get purge failed"
left=""
while IFS= read -r f; do
  [ -n "$f" ] && [ -e "$f" ] && [ ! -d "$f" ] && left+="$f "
done <<<"$owned"
[ -e /usr/share/file/fcdb.mgc ] && left+="/usr/share/file/fcdb.mgc "
[ -z "$left" ] || fail "files left after the purge: $left"
cd "$root"
echo "70-debian: passed"
