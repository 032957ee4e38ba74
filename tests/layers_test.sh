#!/usr/bin/env bash
# Each folder may include only from itself and the layers below it; an include
# that points upwards (or sideways) fails this test, so the layers hold.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
declare -A allowed=(
  [platform]="platform"
  [resources]="resources"
  [engine]="engine platform"
  [settings]="settings platform"
  [sound]="sound engine settings resources platform"
  [saver]="saver sound engine settings resources platform"
  [config]="config settings resources platform"
  [frontend]="frontend saver sound config engine settings resources platform"
  [app]="app frontend saver sound config engine settings resources platform"
  [tools]="tools platform"
)
status=0
for layer in "${!allowed[@]}"; do
  [ -d "$root/$layer" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$hit")
    [ "$target" = "$hit" ] && continue
    ok=0
    for a in ${allowed[$layer]}; do [ "$a" = "$target" ] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "layer violation: ${file#$root/} (in $layer/) includes $target/"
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
for dir in "$root"/*/; do
  name=$(basename "$dir")
  case $name in build*|tests|bench|fuzz|docs|scripts|debian|.*) continue ;; esac
  if ls "$dir"*.cpp "$dir"*.h >/dev/null 2>&1 && [ -z "${allowed[$name]:-}" ]; then
    echo "folder $name/ holds sources but has no place in the layers"
    status=1
  fi
done
[ $status -eq 0 ] && echo "layers hold"
exit $status
