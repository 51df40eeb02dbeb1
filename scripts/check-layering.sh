#!/usr/bin/env bash
# Checks that each folder of src/ includes only itself and the folders listed before it in
# LAYERS (the layering of the architecture), so the subsystems never include each other in
# a cycle. Prints every include that breaks the order and exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/../src"

LAYERS=(base canvas platform text mesh3d model figures hooks pets sessions tray app)

declare -A rank
for i in "${!LAYERS[@]}"; do rank[${LAYERS[$i]}]=$i; done

status=0
for folder in */; do
  folder=${folder%/}
  if [ -z "${rank[$folder]+set}" ]; then
    echo "src/$folder: a folder the layering does not know; add it to LAYERS in $0" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line include; do
    target=${include%%/*}
    [ "$target" = "$include" ] && continue  # a file of the same folder, such as a generated one
    if [ -z "${rank[$target]+set}" ]; then
      echo "src/$file:$line: includes \"$include\" from an unknown folder" >&2
      status=1
    elif [ "${rank[$target]}" -gt "${rank[$folder]}" ]; then
      echo "src/$file:$line: $folder must not include \"$include\" ($target is above $folder)" >&2
      status=1
    fi
  done < <(grep -rnoE '^#include "[^"]+"' "$folder" --include='*.h' --include='*.cpp' | sed -E 's/:#include "([^"]+)"$/:\1/')
done

[ "$status" -eq 0 ] && echo "layering: every include follows the order ${LAYERS[*]}"
exit "$status"
