#!/bin/sh
# Installs the Debian packages named on the command line, skipping what is
# already there; "a|b" is satisfied by either and installs a. Runs apt-get
# as root (directly or via sudo) only when something is missing, so a user
# who has the packages needs neither.
set -eu

installed() {
  # The state alone: a held package ("hold ok installed") is installed too.
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps: no dpkg here; make sure these are installed: $*" >&2
  exit 0
fi

need=""
for want in "$@"; do
  found=no
  for pkg in $(echo "$want" | tr '|' ' '); do
    if installed "$pkg"; then
      found=yes
      break
    fi
  done
  [ "$found" = yes ] || need="$need ${want%%|*}"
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
