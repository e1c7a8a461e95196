#!/usr/bin/env bash
# Installs the Debian packages the native and 32-bit builds and their tests need,
# only those that are missing. Safe to run again.
set -euo pipefail
packages=(cmake ninja-build g++ g++-multilib googletest libbenchmark-dev libcli11-dev
          nlohmann-json3-dev binutils file pkgconf)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
