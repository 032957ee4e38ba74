#!/usr/bin/env bash
# Each folder may include only from itself and the layers below it; an include
# that points upwards (or sideways) fails this test, so the layers hold. The
# platform's services are layers of their own (platform/system, platform/gdi,
# ...), so the engine, say, cannot reach the sound devices.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
sys=platform/system gdi=platform/gdi profile=platform/profile audio=platform/audio scrnsave=platform/scrnsave
declare -A allowed=(
  [$sys]="$sys"
  [$gdi]="$gdi $sys"
  [$profile]="$profile $sys"
  [$audio]="$audio $sys"
  [$scrnsave]="$scrnsave $sys"
  [resources]="resources"
  [engine]="engine $gdi $sys"
  [settings]="settings $profile $scrnsave $sys"
  [sound]="sound engine settings resources $audio $sys"
  [saver]="saver sound engine settings resources $gdi $audio $scrnsave $sys"
  [config]="config settings resources $profile $audio $scrnsave $sys"
  [frontend]="frontend saver sound config engine settings resources $gdi $profile $audio $scrnsave $sys"
  [app]="app frontend saver sound config engine settings resources $gdi $profile $audio $scrnsave $sys"
  [tools]="tools $gdi $sys"
)
# The layer a path names: its first folder, or its first two under platform/.
layer_of() {
  case $1 in
    platform/*/*) echo "${1%%/*}/$(cut -d/ -f2 <<<"$1")" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$root/$layer" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    path=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$hit")
    target=$(layer_of "$path")
    [ -z "$target" ] && continue
    # Files of a nested layer (platform/gdi inside platform) are checked as that layer.
    rel=${file#$root/}
    own=$(layer_of "$rel")
    [ "$own" != "$layer" ] && continue
    ok=0
    for a in ${allowed[$layer]}; do [ "$a" = "$target" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "layer violation: $rel (in $layer/) includes $target/"
      status=1
    fi
  done < <(grep -rEH '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+/' "$root/$layer" --include='*.h' --include='*.cpp' || true)
done
# Folders inside a layer that keep to themselves: the idle watcher is a
# frontend of its own, it starts the saving run as a program and includes
# nothing of it.
declare -A sublayers=(
  [frontend/idle]="frontend/idle"
)
for sub in "${!sublayers[@]}"; do
  [ -d "$root/$sub" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^"]+)\/[^/"]+".*/\1/' <<<"$hit")
    ok=0
    for a in ${sublayers[$sub]}; do [ "$target" = "$a" ] || [ "${target#"$a"/}" != "$target" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "layer violation: ${file#$root/} (in $sub/) includes $target/"
      status=1
    fi
  done < <(grep -rEH '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+/' "$root/$sub" --include='*.h' --include='*.cpp' || true)
done
# A folder nobody placed in the table is a layer nobody thought about.
for dir in "$root"/*/ "$root"/platform/*/; do
  name=${dir#$root/}
  name=${name%/}
  case $name in build*|tests|bench|fuzz|docs|scripts|debian|.*) continue ;; esac
  if [ -n "$(find "$dir" -maxdepth 1 \( -name "*.cpp" -o -name "*.h" \) -print -quit)" ] && [ -z "${allowed[$name]:-}" ]; then
    echo "folder $name/ holds sources but has no place in the layers"
    status=1
  fi
done
[ $status -eq 0 ] && echo "layers hold"
exit $status
