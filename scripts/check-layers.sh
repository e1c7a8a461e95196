#!/usr/bin/env bash
# Fails when a file of the libraries includes a header of a layer it may not use: a layer
# above its own, or a sibling its board_layer() call does not name in USES. Within items/,
# each group directory may include its own headers and those of items/shared/ only. Of the
# tools, each tool's folder may include its own headers and those of tools/shared/ only, and
# tools/shared/ neither tool's.
# The layers and what each uses come from the board_layer() calls of the CMakeLists.txt files;
# public headers (include/) and system headers (<...>) are open to every layer.
# usage: check-layers.sh [SOURCE_DIR]
set -uo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

# "layer used..." lines, one per board_layer() call (a PART adds nothing new).
table=$(awk '
  /^[ \t]*board_layer\(/ {
    line = $0
    sub(/.*board_layer\(/, "", line)
    n = split(line, word, /[ \t)]+/)
    uses = ""
    for (i = 2; i <= n; i++) {
      if (word[i] == "USES") { collecting = 1; continue }
      if (word[i] ~ /^[A-Z]+$/) collecting = 0
      else if (collecting && word[i] != "") uses = uses " " word[i]
    }
    collecting = 0
    print word[1] uses
  }' */CMakeLists.txt | sort -u)
if [ -z "$table" ]; then
  echo "no board_layer() calls found under $PWD" >&2
  exit 2
fi
declare -A uses
for layer in $(cut -d' ' -f1 <<<"$table"); do uses[$layer]=; done
while read -r layer used; do uses[$layer]+=" $used"; done <<<"$table"

# Whether layer $1 reaches layer $2 through what it uses (directly or further down); each
# layer is walked once, so that a cycle in USES cannot keep the walk going.
reaches() {
  local from=$1 to=$2 next
  case " $walked " in *" $from "*) return 1 ;; esac
  walked+=" $from"
  for next in ${uses[$from]:-}; do
    [ "$next" = "$to" ] && return 0
    reaches "$next" "$to" && return 0
  done
  return 1
}

# The unit an items/ file belongs to: its group directory, or shared.
items_unit() { local rest=${1#items/}; echo "${rest%%/*}"; }

failures=0
for layer in "${!uses[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r file; do
    while IFS= read -r header; do
      target=${header%%/*}
      [ "$target" = "$header" ] && continue        # same directory
      [ -e "include/$header" ] && continue          # a public header
      problem=
      if [ "$target" = "$layer" ]; then
        if [ "$layer" = items ]; then
          own=$(items_unit "$file")
          unit=$(items_unit "$header")
          if [ "$unit" != "$own" ] && [ "$unit" != shared ]; then
            problem="a header of group directory items/$unit (groups share only items/shared/)"
          fi
        fi
      elif [ -z "${uses[$target]+set}" ]; then
        problem="$target/ is not a layer of the libraries"
      elif ! grep -qw "$target" <<<"${uses[$layer]}"; then
        walked=
        if reaches "$target" "$layer"; then
          problem="$target/ is a layer above $layer/"
        else
          problem="$target/ is a sibling that $layer/ does not name in USES"
        fi
      fi
      if [ -n "$problem" ]; then
        echo "$file: includes \"$header\": $problem"
        failures=$((failures + 1))
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)
done

# The tools: each folder of tools/ and the folders it may include. Both tools stand on
# tools/shared/; neither includes the other's headers, and tools/shared/ includes neither.
declare -A tool_uses=(
  [tools/shared]=
  [tools/brellis-host]=tools/shared
  [tools/tarnfeld-flash]=tools/shared
)
for folder in "${!tool_uses[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r file; do
    while IFS= read -r header; do
      case "$header" in tools/*) ;; *) continue ;; esac
      rest=${header#tools/}
      target=tools/${rest%%/*}
      [ "$target" = "$folder" ] && continue
      if [ -z "${tool_uses[$target]+set}" ]; then
        problem="$target/ is not a folder of the tools"
      elif grep -qw "$target" <<<"${tool_uses[$folder]}"; then
        continue
      elif [ "$folder" = tools/shared ]; then
        problem="tools/shared/ is what both tools share: it includes neither"
      else
        problem="$target/ is the other tool: the tools share only tools/shared/"
      fi
      echo "$file: includes \"$header\": $problem"
      failures=$((failures + 1))
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if [ $failures -gt 0 ]; then
  echo "$failures include(s) cross the layers; docs/architecture.md shows what each layer and each folder of the tools may use"
  exit 1
fi
echo "includes follow the layers: $(tr '\n' ';' <<<"$table" | sed 's/;$//; s/;/; /g')"
echo "and the tools' folders: $(for f in "${!tool_uses[@]}"; do echo "$f uses ${tool_uses[$f]:-none}"; done |
  sort | tr '\n' ';' | sed 's/;$//; s/;/; /g')"
