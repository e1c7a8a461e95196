#!/usr/bin/env bash
# Installs the Debian packages the native and 32-bit builds and their tests need,
# only those that are missing. Safe to run again. "install-deps.sh fuzz" adds clang and the
# compiler-rt run-time that libFuzzer and the sanitizers need.
set -euo pipefail
packages=(cmake ninja-build g++ g++-multilib googletest libbenchmark-dev libcli11-dev
          nlohmann-json3-dev binutils file pkgconf
          ansible-core)  # the fleet example's test (examples/fleet/)
[ "${1:-}" = fuzz ] && packages+=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Another installer (a desktop updater, a second script) may hold the package lock: wait
# for it rather than failing the run.
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
fi
