#!/usr/bin/env bash
# Installs a build into a fresh prefix and builds the examples installed there against it,
# once through the CMake package and once through pkg-config, with the linker dropping
# unreferenced libraries; then runs them. The C host builds as plain C11 with gcc. First every
# installed header compiles on its own (check-headers.sh).
# usage: check-install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
bash scripts/check-headers.sh "$prefix"
examples=$prefix/share/doc/KestaBoard/examples
profile=$prefix/share/KestaBoard/boards/no-ring-overclocking.json

for example in host flash-tool c-host; do
  CC=gcc cmake -S "$examples/$example" -B "$work/$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,--as-needed" >/dev/null
  cmake --build "$work/$example" >/dev/null
done
"$work/host/example-host" | grep -q "^saved 10080003 = 1: result 1$"
"$work/host/load-plugin" | grep -q "items registered"
"$work/flash-tool/example-flash-tool" | grep -q "^check: 0x00000000 Image validation sucessfully completed."
updated=$("$work/flash-tool/update-with-progress")
grep -q "^update: 0x00000000 BIOS update successfully completed." <<<"$updated" &&
  grep -q "^100%: writing" <<<"$updated" && grep -q "^flash at 0x700000: changed$" <<<"$updated" ||
  { echo "update-with-progress: $updated"; exit 1; }
c_host() {  # program [profile]: the C host's run on the default board or a profile
  local out
  out=$("$@") || { echo "$* failed: $out"; return 1; }
  grep -q "^CPU temperature: result 1, 45.0 degrees C$" <<<"$out" &&
    grep -q "^refused 10080003 = 7: the item takes 0 to 1$" <<<"$out" &&
    grep -q "^saved 10080003 = 1: result 1$" <<<"$out" || { echo "$*: $out"; return 1; }
  head -1 <<<"$out"
}
[ "$(c_host "$work/c-host/c-host")" = "80 items registered" ]
[ "$(c_host "$work/c-host/c-host" "$profile")" = "79 items registered" ]
! "$work/c-host/c-host" "$work/no-such-profile.json" 2>/dev/null
# A temperature below zero is a negative number, not a huge unsigned one.
echo '{"sensors":{"temperatures":{"cpu":-5}}}' >"$work/freezing.json"
"$work/c-host/c-host" "$work/freezing.json" | grep -q "^CPU temperature: result 1, -5.0 degrees C$"
"$work/c-host/own-register" | grep -q "^80 items registered, 70 with a name$"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
plugin=$(pkg-config --variable=plugin kesta-brellis)
c++ -std=c++20 -Wl,--as-needed examples/host/load_plugin.cpp -DBRELLIS_PLUGIN="\"$plugin\"" \
  $(pkg-config --cflags --libs kesta-boardsim kesta-hoststandin) -o "$work/load-plugin-pc"
"$work/load-plugin-pc" | grep -q "items registered"
# The C hosts with pkg-config, exactly as the examples' comments give the commands.
c_flags=(-std=c11 -Wall -Werror -Wl,--as-needed -DBRELLIS_PLUGIN="\"$plugin\"")
gcc "${c_flags[@]}" "$examples/c-host/c_host.c" \
  $(pkg-config --cflags --libs kesta-boardsim kesta-hoststandin kesta-brellis) -o "$work/c-host-pc"
[ "$(c_host "$work/c-host-pc")" = "80 items registered" ]
gcc "${c_flags[@]}" -rdynamic "$examples/c-host/own_register.c" \
  $(pkg-config --cflags --libs kesta-boardsim kesta-brellis) -o "$work/own-register-pc"
"$work/own-register-pc" | grep -q "^80 items registered, 70 with a name$"
# A flash tool that calls nothing of the board itself still gets it linked.
cat >"$work/bare.c" <<'END'
#include <dlfcn.h>
#include <stdio.h>
int main(void) {
  void *library = dlopen(TARNFELD, RTLD_NOW | RTLD_LOCAL);
  if (!library) puts(dlerror());
  return library ? 0 : 1;
}
END
gcc -std=c11 -Wall -Werror -Wl,--as-needed -DTARNFELD="\"$(pkg-config --variable=library kesta-tarnfeld)\"" \
  "$work/bare.c" $(pkg-config --cflags --libs kesta-boardsim) -o "$work/bare"
"$work/bare"
gcc "${c_flags[@]}" "$examples/flash-tool/update_with_progress.c" \
  -DTARNFELD_LIBRARY="\"$(pkg-config --variable=library kesta-tarnfeld)\"" \
  $(pkg-config --cflags --libs kesta-boardsim kesta-tarnfeld) -o "$work/update-pc"
"$work/update-pc" | grep -q "^flash at 0x700000: changed$"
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
