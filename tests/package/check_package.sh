#!/bin/sh
# The Debian package as a packager checks it. Makes the package from the build's own CPack
# settings in a fresh folder, then, by the first argument:
#   lintian    lintian finds nothing at the error and warning levels, nor the info tags of
#              an unhardened or unstripped program;
#   hardening  readelf shows the packaged program stripped, position-independent, bound
#              at start (BIND_NOW) with a read-only relocation table, with the stack
#              protector, and calling the fortified (_chk) functions.
# A check whose tool is not installed prints a line beginning with "SKIPPED:", which ctest
# reports as a skipped test.
#
# Usage: check_package.sh lintian|hardening <cpack> <build folder> <sanitized: ON|OFF>
set -eu
check=$1 cpack=$2 build=$3 sanitized=$4

skip() { echo "SKIPPED: $*"; exit 0; }
fail() { echo "FAILED: $*" >&2; exit 1; }

case $check in
  lintian) command -v lintian >/dev/null 2>&1 ||
             skip "lintian is not installed (Debian/Ubuntu: apt-get install lintian)" ;;
  hardening) command -v readelf >/dev/null 2>&1 ||
               skip "readelf is not installed (Debian/Ubuntu: apt-get install binutils)" ;;
  *) fail "unknown check '$check'" ;;
esac
command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not installed (Debian/Ubuntu: dpkg)"

work=$(mktemp -d "${TMPDIR:-/tmp}/alumnos-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The tree is built when the tests run: a generator without a "preinstall" step keeps
# cpack from building it again under the running tests; the install is the same.
"$cpack" -G DEB -B "$work" --config "$build/CPackConfig.cmake" \
  -D CPACK_CMAKE_GENERATOR=Ninja >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
set -- "$work"/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { cat "$work/cpack.log" >&2; fail "no single .deb in $work"; }
deb=$1
echo "package: $deb"

if [ "$check" = lintian ]; then
  # The info tags of a program built without the hardening flags or shipped unstripped.
  tags="binary-has-unneeded-section hardening-no-bindnow hardening-no-pie hardening-no-relro"
  tags="$tags hardening-no-fortify-functions"
  if [ "$sanitized" = ON ]; then
    # The sanitizer build leaves out the fortified calls on purpose; it is never shipped.
    echo "note: sanitizer build, hardening-no-fortify-functions not looked for"
    tags=${tags% hardening-no-fortify-functions}
  fi
  status=0
  lintian --fail-on error,warning --display-level '>=info' "$deb" >"$work/lintian.out" 2>&1 ||
    status=$?
  cat "$work/lintian.out"
  [ "$status" -eq 0 ] || fail "lintian found errors or warnings (exit $status)"
  for tag in $tags; do
    if grep -q "^I: [^ ]*: $tag\( \|$\)" "$work/lintian.out"; then
      fail "lintian reports $tag"
    fi
  done
  echo "lintian: clean at the error and warning levels, and of: $tags"
  exit 0
fi

dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/alumnos"
[ -x "$program" ] || fail "the package holds no usr/bin/alumnos"
readelf -W -h "$program" >"$work/header"
readelf -W -d "$program" >"$work/dynamic"
readelf -W -l "$program" >"$work/segments"
readelf -W -S "$program" >"$work/sections"
readelf -W --dyn-syms "$program" >"$work/symbols"

expect() {  # expect <file> <extended regular expression> <what it shows>
  grep -Eq "$2" "$work/$1" || { cat "$work/$1"; fail "readelf shows no $3"; }
  echo "ok: $3"
}
refuse() {  # refuse <file> <extended regular expression> <what it shows>
  if grep -Eq "$2" "$work/$1"; then cat "$work/$1"; fail "readelf shows $3"; fi
  echo "ok: no $3"
}
expect header 'Type:[[:space:]]+DYN ' "position-independent executable (type DYN)"
expect dynamic '\(FLAGS_1\).*Flags:.* PIE' "PIE flag"
expect dynamic '\(FLAGS\).* BIND_NOW|\(FLAGS_1\).* NOW' "BIND_NOW"
expect segments 'GNU_RELRO' "read-only relocations (GNU_RELRO)"
expect symbols '__stack_chk_fail' "stack protector (__stack_chk_fail)"
refuse sections ' \.symtab ' "symbol table (the program is not stripped)"
refuse sections ' \.comment ' ".comment section"
if [ "$sanitized" = ON ]; then
  echo "note: sanitizer build, fortified calls not looked for"
else
  expect symbols ' __[a-z_]+_chk(@|$| )' "fortified calls (__*_chk)"
fi
