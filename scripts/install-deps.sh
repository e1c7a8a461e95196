#!/usr/bin/env bash
# Installs the Debian packages the builds and their tests need, only those that are missing.
# Safe to run again. "install-deps.sh fuzz" adds what the fuzz stage needs beyond them.
set -euo pipefail
packages=(cmake ninja-build g++ g++-multilib googletest libbenchmark-dev libcli11-dev
          nlohmann-json3-dev binutils file pkgconf libcpp-httplib-dev libmicrohttpd-dev
          clang libclang-rt-14-dev  # the sanitizer variants, and their run-times
          ansible-core ansible-lint  # the fleet example's test (examples/fleet/) and its lint
          dpkg-dev debhelper lintian  # the Debian packages (scripts/package.sh) and their check
          binutils-i686-linux-gnu  # ... whose strip the i386 package's build calls
          man-db)  # the docs check reads the tools' man pages with man --warnings
[ "${1:-}" = fuzz ] && packages+=(llvm-14)  # llvm-cov: the readers' branches
# The sensor service's tests check its metrics with promtool and a real Prometheus, its page
# in a headless browser, and its example unit with systemd-analyze (which needs no running
# systemd, so it works in a container); nothing else of these packages is wanted, so none of
# what they recommend.
lean=(prometheus chromium systemd)
absent() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(absent "${packages[@]}")
mapfile -t missing_lean < <(absent "${lean[@]}")
# Another installer (a desktop updater, a second script) may hold the package lock: wait
# for it rather than failing the run.
if [ ${#missing[@]} -gt 0 ] || [ ${#missing_lean[@]} -gt 0 ]; then
  echo "installing: ${missing[*]} ${missing_lean[*]}"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  apt=($SUDO apt-get -o DPkg::Lock::Timeout=600)
  "${apt[@]}" update -qq
  [ ${#missing[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq "${missing[@]}" >/dev/null
  [ ${#missing_lean[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends \
      "${missing_lean[@]}" >/dev/null
fi
