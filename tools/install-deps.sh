#!/bin/sh
# Installs the Debian packages the build, the tests and the benchmarks need,
# skipping what is already there. Runs apt-get as root (directly or via sudo).
set -eu

need=""
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    need="$need $pkg"
  fi
done
[ -z "$need" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "install-deps: missing packages:$need (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing$need"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null || true
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $need
