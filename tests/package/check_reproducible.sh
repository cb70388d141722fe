#!/bin/sh
# The Debian package is reproducible, as Debian checks its packages: the tree as committed,
# cloned twice into folders of different paths and packaged in each by `make package` with
# one SOURCE_DATE_EPOCH, gives the same .deb byte for byte. The two builds differ besides in
# umask, time zone, locale and the number of jobs. The tests are left out of both: the
# package holds the program and its manual pages only.
#
# Usage: check_reproducible.sh [<commit>]   (default HEAD; SOURCE_DATE_EPOCH defaults to
# that commit's time)
set -eu
# A make above this one passes its own flags down; each build here sets its own.
unset MAKEFLAGS MFLAGS MAKELEVEL
cd "$(dirname "$0")/../.."
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct "$commit")}
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d "${TMPDIR:-/tmp}/alumnos-reproducible-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check_reproducible.sh: $*" >&2; exit 1; }

# package <folder> <umask> <TZ> <LC_ALL> <jobs>: clones the commit into <folder> and makes
# the package there.
package() {
  git clone -q --no-checkout . "$1" && git -C "$1" checkout -q --detach "$commit" ||
    fail "could not clone $commit into $1"
  if ! (cd "$1" && umask "$2" &&
        SOURCE_DATE_EPOCH=$epoch TZ=$3 LC_ALL=$4 \
          make package JOBS="$5" CMAKE_ARGS="${CMAKE_ARGS:-} -DALUMNOS_TESTS=OFF") \
        >"$1.log" 2>&1; then
    cat "$1.log" >&2
    fail "make package failed in $1"
  fi
  set -- "$1"/build/alumnos_*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || fail "no single package in $1/build"
}
package "$work/one" 022 UTC0 C "$jobs"
package "$work/second/clone" 002 XYZ-13 C.UTF-8 "$(( (jobs + 1) / 2 ))"
one=$(ls "$work"/one/build/alumnos_*.deb)
two=$(ls "$work"/second/clone/build/alumnos_*.deb)

if ! cmp "$one" "$two"; then
  # What differs, as far as the packaging tools show it.
  for part in -I -c; do
    dpkg-deb "$part" "$one" >"$work/one$part"
    dpkg-deb "$part" "$two" >"$work/two$part"
    diff "$work/one$part" "$work/two$part" >&2 || true
  done
  dpkg-deb -x "$one" "$work/one.root" && dpkg-deb -x "$two" "$work/two.root" &&
    (cd "$work/one.root" && find . -type f | sort) | while read -r f; do
      cmp -s "$work/one.root/$f" "$work/two.root/$f" || echo "differs: $f" >&2
    done
  fail "the two packages differ (SOURCE_DATE_EPOCH=$epoch)"
fi
echo "check_reproducible.sh: $(basename "$one") is the same from $work/one and $work/second/clone"
