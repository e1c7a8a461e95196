#!/usr/bin/env bash
# The Windows job from a fresh clone: installs the cross compilers and Wine when they
# are missing, builds build-win32 (brellis.dll, PE32) and build-win64 (tarnfeld.dll,
# PE32+), checks their imports, exports, entry points and the file marker, and runs
# the Windows test programs under Wine in a fresh prefix; then installs build-win32 as an SDK
# and builds and runs the installed C host example from it.
# Closes with "N passed, M failed"; exits nonzero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
passed=0
failed=0

record() {  # PASS|FAIL line
  echo "$1"
  case $1 in PASS*) passed=$((passed + 1)) ;; FAIL*) failed=$((failed + 1)) ;; esac
}

# Counts the PASS/FAIL lines of a checking command; a command that fails without
# saying why counts as one failure of its own.
run_checks() {  # label command...
  local label=$1 output status before=$failed
  shift
  output=$("$@" 2>&1)
  status=$?
  while IFS= read -r line; do
    case $line in PASS*|FAIL*) record "$line" ;; *) [ -n "$line" ] && echo "  $line" ;; esac
  done <<<"$output"
  if [ $status -ne 0 ] && [ $failed -eq $before ]; then
    record "FAIL $label: exit status $status"
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ $failed -eq 0 ]
  exit
}

install_missing() {
  local packages=(cmake ninja-build g++ mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
                  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64 wine32:i386)
  local missing=() add_i386=0 sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  dpkg --print-foreign-architectures | grep -qx i386 || add_i386=1
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && [ $add_i386 = 0 ] && return 0
  echo "installing: ${missing[*]}"
  if [ $add_i386 = 1 ]; then $sudo dpkg --add-architecture i386 || return 1; fi
  timeout 1800 $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq || return 1
  # With the recommended packages, as the machines this was proven on have them.
  DEBIAN_FRONTEND=noninteractive timeout 1800 $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
}

echo "=== tools"
if install_missing; then record "PASS cross compilers and Wine installed"; else
  record "FAIL cross compilers and Wine could not be installed"
  finish
fi

# The fresh Wine prefix is made while the DLLs build: wineboot mostly waits.
prefix=$(mktemp -d)
cleanup() {
  WINEPREFIX=$prefix timeout 60 wineserver -k >/dev/null 2>&1
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
timeout 600 wineboot --init >/dev/null 2>&1 &
wineboot=$!

build() {  # dir toolchain
  mkdir -p "$1"
  [ -f "$1/build.ninja" ] ||
    cmake -S . -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/$2" >"$1/configure.log" 2>&1 ||
    { cat "$1/configure.log"; return 1; }
  cmake --build "$1" -j"$jobs"
}

echo "=== build"
built32=0 built64=0
if build build-win32 toolchain-mingw32.cmake; then built32=1; record "PASS build-win32 builds"
else record "FAIL build-win32 builds"; fi
if build build-win64 toolchain-mingw64.cmake; then built64=1; record "PASS build-win64 builds"
else record "FAIL build-win64 builds"; fi

echo "=== binary contract"
contract=cmake/contract
if [ $built32 = 1 ]; then
  # Size limits: the plug-in with every item in 128 KiB, the flash library in 48 KiB.
  run_checks brellis.dll bash scripts/check-pe-contract.sh build-win32/bin/brellis.dll pei-i386 \
    $contract/brellis.pe-imports $contract/brellis.pe-exports _DllMain@12 131072
fi
if [ $built64 = 1 ]; then
  run_checks "64-bit brellis.dll" bash scripts/check-pe-contract.sh build-win64/bin/brellis.dll \
    pei-x86-64 $contract/brellis.pe-imports $contract/brellis.pe-exports DllMain
  tarnfeld=build-win64/bin/tarnfeld.dll
  run_checks tarnfeld.dll bash scripts/check-pe-contract.sh $tarnfeld pei-x86-64 \
    $contract/tarnfeld.pe-imports $contract/tarnfeld.exports none 49152
  if out=$(bash scripts/check-import-doc.sh $tarnfeld 'Windows `tarnfeld.dll`' 2>&1); then
    record "PASS tarnfeld.dll imports what docs/binary-interface.md lists"
  else
    record "FAIL tarnfeld.dll imports: $out"
  fi
  if build-win64/host/pe_marker check $tarnfeld '$64TELMFIRM$' 0x50; then
    record "PASS tarnfeld.dll marker at 0x50 and checksum"
  else
    record "FAIL tarnfeld.dll marker at 0x50 and checksum"
  fi
  stub=$(dd if=$tarnfeld bs=1 skip=$((0x4E)) count=39 2>/dev/null)
  if [ "$stub" = 'Th$64TELMFIRM$annot be run in DOS mode.' ]; then
    record "PASS tarnfeld.dll DOS stub text"
  else
    record "FAIL tarnfeld.dll DOS stub text: $stub"
  fi
fi

# The 32-bit Windows SDK as a host author gets it: the installed prefix's headers, import
# libraries and CMake package with the mingw toolchain, the program run beside the DLLs.
sdk_c_host() {
  [ $built32 = 1 ] || return 0
  echo "--- the installed Windows SDK: the C host example"
  local sdk=$prefix/sdk out
  local installed=$sdk/prefix
  if ! cmake --install build-win32 --prefix "$installed" >"$sdk.log" 2>&1; then
    record "FAIL cmake --install build-win32: $(tail -3 "$sdk.log")"
    return
  fi
  local file missing=()
  for file in bin/brellis.dll bin/ferrox.dll bin/narvil.dll bin/libstdc++-6.dll lib/libferrox.dll.a \
      lib/libnarvil.dll.a lib/cmake/KestaBoard/KestaBoardConfig.cmake include/brellis/item_model.h \
      include/boardsim/board_setup.h include/boardsim/host_standin.h include/sim/board.h; do
    [ -f "$installed/$file" ] || missing+=("$file")
  done
  if [ ${#missing[@]} -eq 0 ]; then record "PASS the SDK prefix has the DLLs, import libraries, headers and package"
  else record "FAIL the SDK prefix lacks ${missing[*]}"; fi
  if ! { cmake -S "$installed/share/doc/KestaBoard/examples/c-host" -B "$sdk/c-host" -G Ninja \
           -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" \
           -DKestaBoard_DIR="$installed/lib/cmake/KestaBoard" && cmake --build "$sdk/c-host"; } \
         >"$sdk.log" 2>&1; then
    record "FAIL the C host builds from the SDK: $(grep -m3 -i error "$sdk.log")"
    return
  fi
  record "PASS the C host builds from the SDK (find_package(KestaBoard), mingw-w64, C11)"
  cp "$sdk/c-host/c-host.exe" "$installed/bin/"
  # Its exit status is the temperature's: under Wine the firmware-table service fails, so the
  # reading cannot take the Global Lock and answers -1 (see below), while the rest answers.
  out=$(timeout 120 wine "$installed/bin/c-host.exe" 2>&1)
  if grep -q "^80 items registered" <<<"$out" && grep -q "^saved 10080003 = 1: result 1" <<<"$out" &&
     grep -q "^CPU temperature: result -1," <<<"$out"; then
    record "PASS the SDK's C host under Wine: 80 items, a save through the BIOS mailbox"
  else
    record "FAIL the SDK's C host under Wine: $out"
  fi
}

echo "=== under Wine"
if wait "$wineboot"; then
  record "PASS Wine prefix ready"
  programs=()
  [ $built32 = 1 ] && programs+=(build-win32/bin/brellis_wine_test.exe)
  [ $built64 = 1 ] && programs+=(build-win64/bin/brellis_wine_test.exe build-win64/bin/tarnfeld_wine_test.exe)
  for program in "${programs[@]}"; do
    if [ ! -f "$program" ]; then record "FAIL $program was not built"; continue; fi
    echo "--- $program"
    run_checks "$program" timeout 600 wine "$root/$program"
  done
  sdk_c_host
else
  record "FAIL Wine prefix ready (wineboot)"
fi

finish
