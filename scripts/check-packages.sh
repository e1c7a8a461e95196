#!/usr/bin/env bash
# Checks the packages scripts/package.sh built into build-deb/: lintian finds nothing (no error,
# no warning), the packaged libraries are the built ones and keep their binary contract, and
# installed into a throwaway root (a fresh dpkg database under dpkg --root; this machine's is
# not touched) they do the main job from the installed files only: list the items, make a
# capsule from the installed firmware image and flash it, serve /metrics, and build a C host
# against the SDK with pkg-config; the tools say the packages' version, their completion
# completes them, the example units name what is installed. Then they are purged, and
# nothing of them may be left.
# usage: check-packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
debs=build-deb
work=$(mktemp -d)
serve_pid=
trap '[ -z "$serve_pid" ] || kill "$serve_pid" 2>/dev/null; rm -rf "$work"' EXIT

lintian --no-cfg --fail-on error,warning "$debs"/*.changes

# The libraries in the packages are the build's, stripped: the same dynamic section and
# dynamic symbols, and the contract check holds for the packaged files too.
extract() {  # deb path-in-package destination
  dpkg-deb --fsys-tarfile "$1" | tar -xO ".$2" >"$3"
}
dynamic() { readelf -dW "$1" | sed 1,2d; readelf --dyn-syms -W "$1"; }
same_library() {  # built packaged name
  cmp -s <(dynamic "$1") <(dynamic "$2") ||
    { echo "$3: the packaged library's dynamic section differs from the built one's"; return 1; }
  bash scripts/check-contract.sh "$2" "cmake/contract/$3.imports" "cmake/contract/$3.exports" >/dev/null ||
    { echo "$3 ($2) breaks its contract"; return 1; }
}
extract "$debs"/libbrellis_*_amd64.deb /usr/lib/x86_64-linux-gnu/libbrellis.so "$work/brellis64.so"
extract "$debs"/libbrellis_*_i386.deb /usr/lib/i386-linux-gnu/libbrellis.so "$work/brellis32.so"
extract "$debs"/libtarnfeld_*_amd64.deb /usr/lib/libtarnfeld.so "$work/tarnfeld.so"
same_library build/lib/libbrellis.so "$work/brellis64.so" brellis
same_library build32/lib/libbrellis.so "$work/brellis32.so" brellis
same_library build/lib/libtarnfeld.so "$work/tarnfeld.so" tarnfeld

# A fresh dpkg database in the root. It knows none of this machine's packages, so the
# dependencies on the C and C++ run-times and cpp-httplib, which the machine has, are not
# met there (--force-depends); the packages' own dependencies on each other are.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$root" --log=/dev/null --force-not-root --force-depends)
"${dpkg_root[@]}" --add-architecture i386
packages=$(for deb in "$debs"/*.deb; do
  echo "$(dpkg-deb -f "$deb" Package):$(dpkg-deb -f "$deb" Architecture)"; done)
"${dpkg_root[@]}" --install "$debs"/*.deb >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
for package in $packages; do
  "${dpkg_root[@]}" --status "$package" | grep -q "^Status: install ok installed" ||
    { echo "$package is not installed in the throwaway root"; exit 1; }
done

# The main job from the installed files. The tools find the plug-in, the flash library and the
# simulated board beside their own directory (../lib), which here is the root's.
bin=$root/usr/bin
for tool in "$bin"/brellis-host "$bin"/tarnfeld-flash; do
  [ "$(readelf -dW "$tool" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')" = '$ORIGIN/../lib' ] ||
    { echo "$tool: a run-time search path other than \$ORIGIN/../lib"; exit 1; }
done
listed=$("$bin"/brellis-host list --no-values)
grep -q "^80 items registered" <<<"$listed" || { echo "brellis-host list: $listed"; exit 1; }
listed=$("$bin"/brellis-host --board "$root/usr/share/KestaBoard/boards/no-ring-overclocking.json" \
  list --no-values)
grep -q "^79 items registered" <<<"$listed" || { echo "brellis-host --board list: $listed"; exit 1; }
# They say the packages' version, and their installed completion completes them.
version=$(dpkg-deb -f "$debs"/kesta-board-tools_*_amd64.deb Version)
for tool in brellis-host tarnfeld-flash; do
  said=$("$bin/$tool" --version)
  [ "$(head -1 <<<"$said")" = "$tool $version" ] ||
    { echo "$tool --version says \"$said\", the package is $version"; exit 1; }
done
completed=$(bash -c 'source "$1"; COMP_WORDS=(brellis-host ge); COMP_CWORD=1; _brellis_host
  echo "${COMPREPLY[*]}"' - "$root/usr/share/bash-completion/completions/brellis-host")
[ "$completed" = get ] || { echo "the installed completion completes \"ge\" to \"$completed\""; exit 1; }
flash=$bin/tarnfeld-flash
"$flash" --flash-image "$work/board.bin" dump-image "$work/installed.bin" >/dev/null
cp "$work/installed.bin" "$work/edited.bin"
printf 'edited by check-packages.sh' | dd of="$work/edited.bin" bs=1 seek=$((0xD90100)) conv=notrunc status=none
"$flash" make-capsule "$work/edited.bin" "$work/edited.cap" >/dev/null
"$flash" --flash-image "$work/board.bin" update --verify "$work/edited.cap" >"$work/update.log" 2>&1 ||
  { cat "$work/update.log"; exit 1; }
cmp -s <(dd if="$work/board.bin" bs=1 skip=$((0xD90100)) count=27 status=none) \
  <(printf 'edited by check-packages.sh') || { echo "the update did not reach the flash"; exit 1; }

"$bin"/brellis-host serve --listen 127.0.0.1:0 --interval 0.2 >"$work/serve.out" 2>&1 &
serve_pid=$!
port=
for _ in $(seq 100); do
  port=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/serve.out" | cut -d: -f3 || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "brellis-host serve did not start"; cat "$work/serve.out"; exit 1; }
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
metrics=$(cat <&3)
exec 3<&-
grep -q "^HTTP/1.1 200" <<<"$metrics" && grep -q "^# TYPE " <<<"$metrics" ||
  { echo "no metrics from the installed brellis-host serve: $metrics"; exit 1; }
kill -TERM "$serve_pid"
wait "$serve_pid" || { echo "brellis-host serve did not stop cleanly"; cat "$work/serve.out"; exit 1; }
serve_pid=

# The example units start a program the packages installed and name documents they installed.
units=("$root"/usr/share/doc/kesta-board-tools/examples/*/*.service)
[ -f "${units[0]}" ] || { echo "no example unit in kesta-board-tools"; exit 1; }
for unit in "${units[@]}"; do
  program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
  [ -x "$root$program" ] || { echo "$unit starts $program, which no package installed"; exit 1; }
  for document in $(sed -n 's/^Documentation=//p' "$unit"); do
    case $document in
      file://*) [ -f "$root${document#file://}" ] ||
        { echo "$unit names $document, which no package installed"; exit 1; } ;;
    esac
  done
done

# A C host built against the installed SDK, as its comment gives the command.
export PKG_CONFIG_PATH=$root/usr/lib/pkgconfig
plugin=$(pkg-config --variable=plugin kesta-brellis)
[ "$(realpath "$plugin")" = "$(realpath "$root")/usr/lib/x86_64-linux-gnu/libbrellis.so" ] || { echo "pkg-config names the plug-in $plugin"; exit 1; }
gcc -std=c11 -Wall -Werror -Wl,--as-needed -DBRELLIS_PLUGIN="\"$plugin\"" \
  "$root/usr/share/doc/KestaBoard/examples/c-host/c_host.c" \
  $(pkg-config --cflags --libs kesta-boardsim kesta-hoststandin kesta-brellis) -o "$work/c-host"
"$work/c-host" >"$work/c-host.out" || { cat "$work/c-host.out"; exit 1; }
grep -q "^80 items registered" "$work/c-host.out"
grep -q "^CPU temperature: result 1, 45.0 degrees C$" "$work/c-host.out"

# Purged, the packages leave nothing in the root but the database that knew them.
"${dpkg_root[@]}" --purge $packages >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log"; exit 1; }
left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" \
  -not -path "$root/var/lib/dpkg" -not -path "$root/var/lib/dpkg/*")
[ -z "$left" ] || { echo "left after the purge:"; echo "$left"; exit 1; }
! "${dpkg_root[@]}" --list 2>/dev/null | grep -q '^[a-z][a-z] ' ||
  { echo "still known to the root's database:"; "${dpkg_root[@]}" --list; exit 1; }
echo "packages ok: lintian clean, installed into a throwaway root, used from there, purged"
