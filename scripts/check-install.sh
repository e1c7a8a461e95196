#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds the out-of-tree examples against it,
# once through the CMake package and once through pkg-config, with the linker dropping
# unreferenced libraries; then runs them.
# usage: check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for example in host flash-tool; do
  cmake -S examples/$example -B "$work/$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,--as-needed" >/dev/null
  cmake --build "$work/$example" >/dev/null
done
"$work/host/example-host" | grep -q "^saved 10080003 = 1: result 1$"
"$work/host/load-plugin" | grep -q "items registered"
"$work/flash-tool/example-flash-tool" | grep -q "^check: 0x00000000 Image validation sucessfully completed."

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
plugin=$(pkg-config --variable=plugin kesta-brellis)
c++ -std=c++20 -Wl,--as-needed examples/host/load_plugin.cpp -DBRELLIS_PLUGIN="\"$plugin\"" \
  $(pkg-config --cflags --libs kesta-boardsim kesta-hoststandin) -o "$work/load-plugin-pc"
"$work/load-plugin-pc" | grep -q "items registered"
# A flash tool written in C sees the same interface.
printf '#include "tarnfeld/flash_library.h"\nint main(void) { return TELM_STEP_RECORD_SIZE == 17 ? 0 : 1; }\n' >"$work/tool.c"
cc -std=c11 -pedantic-errors -Wall -Werror $(pkg-config --cflags kesta-tarnfeld) "$work/tool.c" -o "$work/tool-c"
"$work/tool-c"
"$prefix/bin/brellis-host" get 10080003 >/dev/null
# The installed profiles, as a user would give them.
listed=$("$prefix/bin/brellis-host" --board "$prefix/share/KestaBoard/boards/no-ring-overclocking.json" \
  list --no-values)
grep -q "^79 items registered" <<<"$listed"
echo "install ok: package and pkg-config examples built and ran from $prefix"
