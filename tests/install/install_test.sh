#!/usr/bin/env bash
# install_test.sh <build dir>: `cmake --install` into a fresh prefix gives a
# stripped, hardened helper that answers like the built one, the objects it
# loads in lib/tembro-helper, and the manual page beside it.
set -euo pipefail
build=$1
. "$(dirname "$0")/run_installed.sh"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tembro-prefix-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for f in bin/tembro-helper share/man/man1/tembro-helper.1; do
  [ -f "$prefix/$f" ] || { echo "cmake --install put no $f in place"; status=1; }
done
[ $status -eq 0 ] || exit 1
cmp -s "$prefix/share/man/man1/tembro-helper.1" "$build/tembro-helper.1" || { echo "installed manual page differs"; status=1; }
stripped_and_hardened "$prefix/bin/tembro-helper" || status=1
stripped_objects "$prefix/lib/tembro-helper" || status=1
run_installed "$prefix/bin/tembro-helper" "$build" || status=1
exit $status
