#!/bin/sh
# Removes what `make install` put in place, file by file as the install's
# manifest lists them (DESTDIR in front, as at the install), then the
# door's own folders it leaves empty. The boards' folders are read-only,
# so they are opened for the removal of their files.
set -eu
manifest=${1:?usage: uninstall.sh MANIFEST [DESTDIR]}
destdir=${2:-}
if [ ! -f "$manifest" ]; then
  echo "uninstall: $manifest is missing: nothing was installed from this build" >&2
  exit 1
fi
folders=""
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  path=$destdir$file
  dir=$(dirname "$path")
  case "$dir" in
    */share/wishlizt | */share/wishlizt/* | */share/doc/wishlizt) folders="$dir
$folders" ;;
  esac
  if [ -e "$path" ] || [ -L "$path" ]; then
    [ -w "$dir" ] || chmod u+w "$dir"
    rm -f "$path"
  fi
done <"$manifest"
# Deepest first, so a board's folder goes before share/wishlizt.
printf '%s\n' "$folders" | sort -ru | while IFS= read -r dir; do
  [ -n "$dir" ] && [ -d "$dir" ] && rmdir "$dir" 2>/dev/null || true
done
for dir in $(printf '%s\n' "$folders" | sed -n 's|^\(.*/share/wishlizt\)/.*|\1|p' | sort -u); do
  rmdir "$dir" 2>/dev/null || true
done
