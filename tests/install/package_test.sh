#!/usr/bin/env bash
# package_test.sh <source dir> <build dir> <version>: scripts/package builds
# the Debian package (lintian clean); unpacked with dpkg-deb it holds a
# stripped, hardened helper that answers like the built one on a fixture
# home, and a manual page of the same version as the package.
set -euo pipefail
top=$1 build=$2 version=$3
. "$(dirname "$0")/run_installed.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tembro-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0

# Every build package that scripts/setup installs is a build dependency of the
# package (a library added to the build and not to debian/control would only
# show on another machine).
builddeps=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$top/debian/control")
for p in $(sed -n '/^  # build$/,/^  # /{/^  #/d;p}' "$top/scripts/setup"); do
  case $p in build-essential | ccache) continue ;; esac
  grep -qE "(^|[ ,])$p([ ,(]|$)" <<<"$builddeps" || { echo "debian/control: $p is not in Build-Depends"; status=1; }
done

deb=$("$top/scripts/package" "$work/out")
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
[ "$(basename "$deb")" = "tembro-helper_${version}_${arch}.deb" ] || { echo "unexpected package name $deb"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package version is not $version"; status=1; }
grep -q 'libplist3' <<<"$(dpkg-deb -f "$deb" Depends)" || { echo "the package does not depend on libplist3"; status=1; }

dpkg-deb -x "$deb" "$work/root"
helper="$work/root/usr/bin/tembro-helper"
manual="$work/root/usr/share/man/man1/tembro-helper.1.gz"
[ -x "$helper" ] || { echo "no usr/bin/tembro-helper in the package"; exit 1; }
[ -f "$manual" ] || { echo "no manual page in the package"; exit 1; }
zcat "$manual" | head -n 1 | grep -qF "\"tembro-helper $version\"" || { echo "the manual page is not of version $version"; status=1; }
stripped_and_hardened "$helper" || status=1
stripped_objects "$work/root/usr/lib/tembro-helper" || status=1
run_installed "$helper" "$build" || status=1
exit $status
