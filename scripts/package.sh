#!/usr/bin/env bash
# Builds the Debian packages into build-deb/: the tools, the plug-in (amd64, and i386 for
# 32-bit hosts), the flash library, the simulated board and the SDK (debian/control).
# They are made with dpkg-buildpackage over the trees scripts/build.sh leaves (build/ and
# build32/, built first where needed), so nothing compiles twice; `dpkg-buildpackage -us -uc
# -b` alone builds the amd64 packages from source instead.
# usage: package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-deb

# One version: the project's. The changelog names the package's, and they must agree.
project=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=$(dpkg-parsechangelog -SVersion)
[ "$project" = "$package" ] ||
  { echo "debian/changelog is at $package, CMakeLists.txt at $project: add a changelog entry" >&2
    exit 1; }

bash scripts/build.sh native >/dev/null
bash scripts/build.sh 32 brellis >/dev/null
rm -rf "$out"
mkdir -p "$out"
build() {  # arch prebuilt-tree dpkg-buildpackage-options...
  local arch=$1 tree=$2
  shift 2
  KESTA_PREBUILT=$tree KESTA_DEB_DIR=$out dpkg-buildpackage -us -uc -a"$arch" "$@" \
    --buildinfo-file="$out/kesta-board-access_${package}_$arch.buildinfo" --buildinfo-option=-u"$out" \
    --changes-file="$out/kesta-board-access_${package}_$arch.changes" --changes-option=-u"$out" \
    >"$out/build-$arch.log" 2>&1 || { tail -30 "$out/build-$arch.log"; return 1; }
}
# The trees' tests are the test command's, not dh_auto_test's (nocheck).
DEB_BUILD_OPTIONS=nocheck build amd64 build -b -Pnocheck
# The 32-bit plug-in (-B: the architecture-independent documents come from the amd64 build)
# is cross-built by the project's toolchain file (the multilib gcc -m32),
# which dpkg-checkbuilddeps cannot see: its build dependencies are install-deps.sh's. (Its log
# warns that gcc is an x86_64 compiler: the toolchain file adds -m32.)
DEB_BUILD_OPTIONS=nocheck build i386 build32 -B -d -Pcross,nocheck
# What the builds left in debian/ (the packages' trees, debhelper's notes); not the trees.
KESTA_PREBUILT=build debian/rules clean >/dev/null
ls "$out"/*.deb
