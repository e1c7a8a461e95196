#!/usr/bin/env bash
# Compiles every header installed under PREFIX/include on its own, as a program outside the
# tree includes it: the C headers (boardsim/, brellis/, tarnfeld/) as C11 and as C++17, the
# board's C++ headers (sim/) as C++17, the oldest standard docs/simulated-board.md promises.
# usage: check-headers.sh PREFIX
set -euo pipefail
include=$1/include
[ -d "$include/sim" ] || { echo "no installed headers under $include"; exit 1; }
one() {  # language standard header
  local lang=c compiler=${CC:-gcc}
  [ "$1" = c11 ] || { lang=c++; compiler=${CXX:-g++}; }
  printf '#include "%s"\n' "$2" |
    "$compiler" -x "$lang" -std="$1" -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
      -I"$include" - 2>&1 | sed "s|^|$2 ($1): |"
  [ "${PIPESTATUS[1]}" = 0 ] || { echo "$2 does not compile alone as $1"; return 1; }
}
export -f one
export include
failed=$(cd "$include" && {
  find boardsim brellis tarnfeld -name '*.h' | sed 's/^/c11 /; p; s/^c11/c++17/'
  find sim -name '*.h' | sed 's/^/c++17 /'
} | sort | xargs -n2 -P"$(nproc)" bash -c 'one "$0" "$1"' || true)
if [ -n "$failed" ]; then
  echo "$failed"
  exit 1
fi
echo "headers ok: $(find "$include" -name '*.h' | wc -l) installed headers compile alone"
